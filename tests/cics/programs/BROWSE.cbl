      * Browses forward three records, then back with READPREV.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. BROWSE.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-REC.
           05  WS-KEY      PIC X(5).
           05  WS-DATA     PIC X(15).
       01  WS-RID          PIC X(5).
       01  WS-RESP         PIC S9(8) COMP.
       01  WS-I            PIC 9.
       01  WS-LINE         PIC X(80) VALUE SPACES.
       01  WS-AT           PIC 99 VALUE 1.
       PROCEDURE DIVISION.
           MOVE 'K0002' TO WS-RID
           EXEC CICS STARTBR DATASET('CUST') RIDFLD(WS-RID) END-EXEC
           PERFORM 3 TIMES
               EXEC CICS READNEXT DATASET('CUST') INTO(WS-REC)
                    RIDFLD(WS-RID) END-EXEC
               PERFORM SHOW
           END-PERFORM
           PERFORM 4 TIMES
               EXEC CICS READPREV DATASET('CUST') INTO(WS-REC)
                    RIDFLD(WS-RID) RESP(WS-RESP) END-EXEC
               IF WS-RESP = DFHRESP(ENDFILE)
                   MOVE 'END' TO WS-LINE(WS-AT:3)
               ELSE
                   PERFORM SHOW
               END-IF
           END-PERFORM
           EXEC CICS ENDBR DATASET('CUST') END-EXEC
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
       SHOW.
           MOVE WS-RID TO WS-LINE(WS-AT:5)
           ADD 6 TO WS-AT.
