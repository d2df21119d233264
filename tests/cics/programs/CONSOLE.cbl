       IDENTIFICATION DIVISION.
       PROGRAM-ID. CONSOLE.
      * An error routine's messages: a line for the operator and a
      * transaction dump of the area that went wrong.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-MESSAGE              PIC X(40) VALUE
               'ORDFILE IS NOT OPEN, CALL SUPPORT'.
       01  WS-LEN                  PIC S9(8) COMP VALUE 33.
       01  WS-AREA.
           05  WS-KEY              PIC X(8) VALUE 'A0010001'.
           05  WS-COUNT            PIC S9(4) COMP VALUE 258.
           05  FILLER              PIC X(30)
                                   VALUE 'THE REST OF THE AREA'.
       PROCEDURE DIVISION.
           EXEC CICS WRITE OPERATOR TEXT(WS-MESSAGE) TEXTLENGTH(WS-LEN)
           END-EXEC
           EXEC CICS DUMP TRANSACTION DUMPCODE('ORD1') FROM(WS-AREA)
                LENGTH(LENGTH OF WS-AREA) END-EXEC
           EXEC CICS SEND TEXT FROM(WS-MESSAGE) ERASE END-EXEC
           EXEC CICS RETURN END-EXEC.
