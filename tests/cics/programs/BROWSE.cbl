      * BROW browses the path NAMES (PEOPLE by name, with duplicates),
      * BROP the dataset CUST by its prime key: forward three records,
      * then back with READPREV to the end. A record that has another of
      * the same name after it shows a '*'.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. BROWSE.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-REC.
           05  WS-KEY      PIC X(5).
           05  WS-NAME     PIC X(10).
           05  FILLER      PIC X(5).
       01  WS-RID          PIC X(10).
       01  WS-DS           PIC X(8) VALUE 'NAMES'.
       01  WS-RESP         PIC S9(8) COMP.
       01  WS-LINE         PIC X(80) VALUE SPACES.
       01  WS-AT           PIC 99 VALUE 1.
       PROCEDURE DIVISION.
           MOVE 'B' TO WS-RID
           IF EIBTRNID = 'BROP'
               MOVE 'CUST' TO WS-DS
               MOVE 'K0002' TO WS-RID
           END-IF
           EXEC CICS STARTBR DATASET(WS-DS) RIDFLD(WS-RID) GTEQ
           END-EXEC
           PERFORM 3 TIMES
               EXEC CICS READNEXT DATASET(WS-DS) INTO(WS-REC)
                    RIDFLD(WS-RID) RESP(WS-RESP) END-EXEC
               PERFORM SHOW
           END-PERFORM
           PERFORM 5 TIMES
               EXEC CICS READPREV DATASET(WS-DS) INTO(WS-REC)
                    RIDFLD(WS-RID) RESP(WS-RESP) END-EXEC
               IF WS-RESP = DFHRESP(ENDFILE)
                   MOVE 'END' TO WS-LINE(WS-AT:3)
               ELSE
                   PERFORM SHOW
               END-IF
           END-PERFORM
           EXEC CICS ENDBR DATASET(WS-DS) END-EXEC
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
       SHOW.
           MOVE WS-KEY TO WS-LINE(WS-AT:5)
           IF WS-RESP = DFHRESP(DUPKEY)
               MOVE '*' TO WS-LINE(WS-AT + 5:1)
           END-IF
           ADD 7 TO WS-AT.
