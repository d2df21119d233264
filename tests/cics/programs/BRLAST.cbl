      * BRLA browses the dataset CUST from its end: STARTBR with a key
      * of high values, READPREV three times, READNEXT (the record just
      * read, as a browse turning round gives), and READNEXT from a
      * fresh start at high values (ENDFILE).
       IDENTIFICATION DIVISION.
       PROGRAM-ID. BRLAST.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-REC.
           05  WS-KEY      PIC X(5).
           05  FILLER      PIC X(15).
       01  WS-RID          PIC X(5).
       01  WS-RESP         PIC S9(8) COMP.
       01  WS-LINE         PIC X(80) VALUE SPACES.
       01  WS-AT           PIC 99 VALUE 1.
       PROCEDURE DIVISION.
           MOVE HIGH-VALUES TO WS-RID
           EXEC CICS STARTBR DATASET('CUST') RIDFLD(WS-RID)
                RESP(WS-RESP) END-EXEC
           PERFORM SHOW-RESP
           PERFORM 3 TIMES
               EXEC CICS READPREV DATASET('CUST') INTO(WS-REC)
                    RIDFLD(WS-RID) RESP(WS-RESP) END-EXEC
               PERFORM SHOW
           END-PERFORM
           EXEC CICS READNEXT DATASET('CUST') INTO(WS-REC)
                RIDFLD(WS-RID) RESP(WS-RESP) END-EXEC
           PERFORM SHOW
           EXEC CICS ENDBR DATASET('CUST') END-EXEC
           MOVE HIGH-VALUES TO WS-RID
           EXEC CICS STARTBR DATASET('CUST') RIDFLD(WS-RID) END-EXEC
           EXEC CICS READNEXT DATASET('CUST') INTO(WS-REC)
                RIDFLD(WS-RID) RESP(WS-RESP) END-EXEC
           PERFORM SHOW-RESP
           EXEC CICS ENDBR DATASET('CUST') END-EXEC
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
       SHOW.
           IF WS-RESP = DFHRESP(NORMAL)
               MOVE WS-KEY TO WS-LINE(WS-AT:5)
           ELSE
               PERFORM SHOW-RESP
           END-IF
           ADD 6 TO WS-AT.
       SHOW-RESP.
           EVALUATE WS-RESP
               WHEN DFHRESP(NORMAL)
                   MOVE 'NORMAL' TO WS-LINE(WS-AT:6)
               WHEN DFHRESP(ENDFILE)
                   MOVE 'ENDFILE' TO WS-LINE(WS-AT:7)
               WHEN DFHRESP(NOTFND)
                   MOVE 'NOTFND' TO WS-LINE(WS-AT:6)
               WHEN OTHER
                   MOVE 'OTHER' TO WS-LINE(WS-AT:5)
           END-EVALUATE
           ADD 8 TO WS-AT.
