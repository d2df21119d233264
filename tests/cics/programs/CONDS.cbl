      * NOTFND through HANDLE CONDITION; DUPREC, ENDFILE and LENGERR
      * through RESP.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. CONDS.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-REC.
           05  WS-KEY      PIC X(5).
           05  WS-DATA     PIC X(15).
       01  WS-SHORT        PIC X(10).
       01  WS-RESP         PIC S9(8) COMP.
       01  WS-COUNT        PIC 9(2) VALUE 0.
       01  WS-LINE.
           05  WS-HANDLED  PIC X(6) VALUE 'NONE'.
           05  FILLER      PIC X(8) VALUE ' DUPREC '.
           05  WS-DUP      PIC 99.
           05  FILLER      PIC X(9) VALUE ' ENDFILE '.
           05  WS-END      PIC 99.
           05  FILLER      PIC X(9) VALUE ' LENGERR '.
           05  WS-LEN      PIC 99.
           05  FILLER      PIC X(7) VALUE ' COUNT '.
           05  WS-SHOWN    PIC 99.
       PROCEDURE DIVISION.
           EXEC CICS HANDLE CONDITION NOTFND(MISSING) END-EXEC
           MOVE 'ZZZZZ' TO WS-KEY
           EXEC CICS READ DATASET('CUST') INTO(WS-REC) RIDFLD(WS-KEY)
           END-EXEC
           MOVE 'WRONG' TO WS-HANDLED.
       MISSING.
           IF WS-HANDLED = 'NONE'
               MOVE 'NOTFND' TO WS-HANDLED
           END-IF
           MOVE 'K0001' TO WS-KEY
           MOVE 'AGAIN' TO WS-DATA
           EXEC CICS WRITE DATASET('CUST') FROM(WS-REC) RIDFLD(WS-KEY)
                RESP(WS-RESP) END-EXEC
           MOVE WS-RESP TO WS-DUP
           MOVE LOW-VALUES TO WS-KEY
           MOVE 0 TO WS-RESP
           EXEC CICS STARTBR DATASET('CUST') RIDFLD(WS-KEY) GTEQ
           END-EXEC
           PERFORM UNTIL WS-RESP NOT = DFHRESP(NORMAL)
               EXEC CICS READNEXT DATASET('CUST') INTO(WS-REC)
                    RIDFLD(WS-KEY) RESP(WS-RESP) END-EXEC
               IF WS-RESP = DFHRESP(NORMAL)
                   ADD 1 TO WS-COUNT
               END-IF
           END-PERFORM
           MOVE WS-RESP TO WS-END
           EXEC CICS ENDBR DATASET('CUST') END-EXEC
           MOVE 'K0001' TO WS-KEY
           EXEC CICS READ DATASET('CUST') INTO(WS-SHORT) RIDFLD(WS-KEY)
                RESP(WS-RESP) END-EXEC
           MOVE WS-RESP TO WS-LEN
           MOVE WS-COUNT TO WS-SHOWN
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
