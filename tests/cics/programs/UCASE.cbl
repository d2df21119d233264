      * The terminal's input as RECEIVE gives it: the first task shows the
      * line that started it; the second reads what was typed for it with
      * ASIS, which does not undo the translation of a task's input, and
      * takes PF5's HANDLE AID label once the data is in WS-IN.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. UCASE.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-LINE.
           05  WS-KEY      PIC X(4) VALUE SPACES.
           05  WS-IN       PIC X(40).
       01  WS-LEN          PIC S9(4) COMP VALUE 40.
       01  WS-STEP         PIC 9 VALUE 1.
       PROCEDURE DIVISION.
           MOVE SPACES TO WS-IN
           IF EIBCALEN = 0
               EXEC CICS RECEIVE INTO(WS-IN) LENGTH(WS-LEN) END-EXEC
               EXEC CICS SEND TEXT FROM(WS-IN) ERASE FREEKB END-EXEC
               EXEC CICS RETURN TRANSID('UCAS') COMMAREA(WS-STEP)
               END-EXEC
           END-IF
           EXEC CICS HANDLE AID PF5(GOT-PF5) END-EXEC
           EXEC CICS RECEIVE INTO(WS-IN) LENGTH(WS-LEN) ASIS END-EXEC
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
       GOT-PF5.
           MOVE 'PF5 ' TO WS-KEY
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
