      * Counts Enters over a pseudo-conversation: the COMMAREA carries
      * the count from one task to the next.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. CONVERSE.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-COUNT        PIC 9(3).
       01  WS-LINE.
           05  FILLER      PIC X(6) VALUE 'COUNT '.
           05  WS-SHOWN    PIC 9(3).
           05  FILLER      PIC X(4) VALUE ' AID'.
           05  WS-AID      PIC X.
       LINKAGE SECTION.
       01  DFHCOMMAREA.
           05  CA-COUNT    PIC 9(3).
       PROCEDURE DIVISION.
           IF EIBCALEN = 0
               MOVE 1 TO WS-COUNT
           ELSE
               COMPUTE WS-COUNT = CA-COUNT + 1
           END-IF
           MOVE WS-COUNT TO WS-SHOWN
           MOVE EIBAID TO WS-AID
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB
           END-EXEC
           IF WS-COUNT < 3
               EXEC CICS RETURN TRANSID('CONV')
                    COMMAREA(WS-COUNT) LENGTH(3)
               END-EXEC
           END-IF
           EXEC CICS RETURN END-EXEC.
