      * The terminal's input as RECEIVE gives it: the first task shows the
      * line that started it and waits for the next key; the second reads
      * what was typed then with ASIS, which takes it as typed.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. UCASE.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-IN           PIC X(40).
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
           EXEC CICS RECEIVE INTO(WS-IN) LENGTH(WS-LEN) ASIS END-EXEC
           EXEC CICS SEND TEXT FROM(WS-IN) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
