      * Never gives control back: a runaway task.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. SPINNER.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-TURNS        PIC S9(9) COMP VALUE 0.
       PROCEDURE DIVISION.
       SPIN-PARA.
           ADD 1 TO WS-TURNS
           IF WS-TURNS > 1000000
               MOVE 0 TO WS-TURNS
           END-IF
           GO TO SPIN-PARA.
