      * Divisions in the shapes programs write them, none by zero: the
      * translator's guards must leave every result as cobc gives it.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. ARITHMIX.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-GROUP.
           05  WS-A        PIC S9(4) COMP VALUE 84.
           05  WS-B        PIC S9(4) COMP VALUE 4.
       01  WS-T            PIC 9(3)V9 VALUE 2.5.
       01  WS-TABLE.
           05  WS-N        PIC 9(3) OCCURS 3 VALUE 6.
       01  WS-I            PIC 9 VALUE 2.
       01  WS-F            COMP-2 VALUE 0.
       01  WS-R            PIC S9(5)V99 VALUE 0.
       01  WS-Q            PIC S9(5) VALUE 0.
       01  WS-M            PIC S9(5) VALUE 0.
       01  WS-SUM          PIC S9(7)V99 VALUE 0.
       01  WS-TEXT         PIC X(10) VALUE 'ABCDEFGHIJ'.
       01  WS-OUT          PIC X(20).
       01  WS-LINE.
           05  FILLER      PIC X(4) VALUE 'SUM '.
           05  WS-SHOWN    PIC -(6)9.99.
       PROCEDURE DIVISION.
           COMPUTE WS-R = WS-A OF WS-GROUP / WS-B OF WS-GROUP
           ADD WS-R TO WS-SUM
           COMPUTE WS-R ROUNDED = (WS-A + 1.5) * 2 / WS-T END-COMPUTE
           ADD WS-R TO WS-SUM
           COMPUTE WS-F = 1.5E2 / WS-N(WS-I). ADD WS-F TO WS-SUM.
           IF WS-A > 0 COMPUTE WS-R = 100 / WS-N(1) ELSE MOVE 0 TO WS-R
           END-IF
           ADD WS-R TO WS-SUM
           EVALUATE TRUE
               WHEN WS-B = 4 DIVIDE WS-B INTO WS-A GIVING WS-Q
                   REMAINDER WS-M
               WHEN OTHER DIVIDE 3 INTO WS-Q
           END-EVALUATE
           ADD WS-Q WS-M TO WS-SUM
           PERFORM UNTIL WS-I > 3
               COMPUTE WS-R = FUNCTION MOD(WS-A, 5) / LENGTH OF WS-TEXT
               ADD WS-R TO WS-SUM ADD 1 TO WS-I
           END-PERFORM
           DIVIDE WS-A BY WS-B GIVING WS-Q ROUNDED
               ON SIZE ERROR MOVE 0 TO WS-Q
               NOT ON SIZE ERROR ADD WS-Q TO WS-SUM
           END-DIVIDE
           STRING WS-TEXT(1:2) DELIMITED BY SIZE INTO WS-OUT
               ON OVERFLOW DIVIDE 2 INTO WS-SUM
               NOT ON OVERFLOW COMPUTE WS-SUM = WS-SUM / 1
           END-STRING
           MOVE WS-SUM TO WS-SHOWN
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
