      * Reads the key typed after the transaction identifier, shows the
      * record, and keeps the conversation until CLEAR.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. INQUIRY.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       COPY DFHAID.
       01  WS-INPUT.
           05  WS-TRAN     PIC X(4).
           05  FILLER      PIC X.
           05  WS-KEY      PIC X(5).
           05  FILLER      PIC X(70).
       01  WS-LEN          PIC S9(4) COMP VALUE 80.
       01  WS-REC.
           05  WS-REC-KEY  PIC X(5).
           05  WS-REC-DATA PIC X(15).
       01  WS-RESP         PIC S9(8) COMP.
       01  WS-LINE.
           05  FILLER      PIC X(7) VALUE 'RECORD '.
           05  WS-SHOWN    PIC X(20).
       PROCEDURE DIVISION.
           IF EIBAID = DFHCLEAR
               EXEC CICS SEND CONTROL ERASE FREEKB END-EXEC
               EXEC CICS RETURN END-EXEC
           END-IF
           MOVE SPACES TO WS-INPUT
           EXEC CICS RECEIVE INTO(WS-INPUT) LENGTH(WS-LEN) END-EXEC
           EXEC CICS READ DATASET('CUST') INTO(WS-REC) RIDFLD(WS-KEY)
                RESP(WS-RESP) END-EXEC
           IF WS-RESP = DFHRESP(NOTFND)
               MOVE 'NOT FOUND' TO WS-SHOWN
           ELSE
               MOVE WS-REC TO WS-SHOWN
           END-IF
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           EXEC CICS RETURN TRANSID('INQY') END-EXEC.
