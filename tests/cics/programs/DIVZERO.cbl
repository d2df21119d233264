      * Divides by zero in three ways. DIVZ: a COMPUTE with ON SIZE
      * ERROR takes it, then a plain DIVIDE abends ASRA. DIVH: HANDLE
      * ABEND LABEL takes the ASRA of a COMPUTE inside an IF.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. DIVZERO.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-A            PIC S9(4) COMP VALUE 10.
       01  WS-B            PIC S9(4) COMP VALUE 0.
       01  WS-C            PIC S9(4) COMP VALUE 7.
       01  WS-T            PIC S9(3)V9 VALUE 1.5.
       01  WS-LINE.
           05  WS-TEXT     PIC X(20) VALUE SPACES.
           05  WS-SHOWN    PIC -(4)9.
       PROCEDURE DIVISION.
           IF EIBTRNID = 'DIVH'
               EXEC CICS HANDLE ABEND LABEL(TAKEN) END-EXEC
           END-IF
           COMPUTE WS-C = WS-A / WS-B
               ON SIZE ERROR MOVE 'SIZE ERROR' TO WS-TEXT
           END-COMPUTE
           COMPUTE WS-C = (WS-A + 1.5) * 2 / WS-T.
           MOVE WS-C TO WS-SHOWN
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           IF EIBTRNID = 'DIVH'
               IF WS-A > 0 COMPUTE WS-C ROUNDED = WS-A / WS-B
               ELSE MOVE 1 TO WS-C
           ELSE
               DIVIDE WS-B INTO WS-A
           END-IF
           MOVE 'NOT STOPPED' TO WS-TEXT
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
       TAKEN.
           MOVE 'ASRA TAKEN' TO WS-TEXT
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
