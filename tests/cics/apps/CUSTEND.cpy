      *****************************************************************
      * CUSTEND - PF3 ON THE MENU AND CLEAR ANYWHERE END THE SESSION: *
      * A LAST WORD ON A CLEAR SCREEN AND NO NEXT TRANSACTION.        *
      *****************************************************************
       8000-END-SESSION.
           EXEC CICS SEND TEXT FROM(WS-END-MESSAGE) ERASE FREEKB
           END-EXEC
           EXEC CICS RETURN END-EXEC.
