      * The date routines: a date to its Lilian day and back in another
      * picture, a date that does not exist, seconds of a timestamp, now.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. LEDATES.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-IN.
           05  WS-IN-LEN   PIC S9(4) BINARY.
           05  WS-IN-TEXT  PIC X(30).
       01  WS-PIC.
           05  WS-PIC-LEN  PIC S9(4) BINARY.
           05  WS-PIC-TEXT PIC X(30).
       01  WS-LILIAN       PIC S9(9) BINARY.
       01  WS-SECONDS      COMP-2.
       01  WS-OUT          PIC X(80).
       01  WS-FC.
           05  WS-FC-SEV   PIC S9(4) BINARY.
           05  WS-FC-MSG   PIC S9(4) BINARY.
           05  FILLER      PIC X(8).
       01  WS-GREG         PIC X(17).
       01  WS-LINE.
           05  WS-L1       PIC 9(9).
           05  FILLER      PIC X VALUE SPACE.
           05  WS-L2       PIC X(10).
           05  FILLER      PIC X VALUE SPACE.
           05  WS-L3       PIC 9(4).
           05  FILLER      PIC X VALUE SPACE.
           05  WS-L4       PIC 9(12).
           05  FILLER      PIC X VALUE SPACE.
           05  WS-L5       PIC X(3).
       PROCEDURE DIVISION.
           MOVE 10 TO WS-IN-LEN
           MOVE '2026-12-23' TO WS-IN-TEXT
           MOVE 10 TO WS-PIC-LEN
           MOVE 'YYYY-MM-DD' TO WS-PIC-TEXT
           CALL 'CEEDAYS' USING WS-IN WS-PIC WS-LILIAN WS-FC
           MOVE WS-LILIAN TO WS-L1
           MOVE 'DD.MM.YYYY' TO WS-PIC-TEXT
           CALL 'CEEDATE' USING WS-LILIAN WS-PIC WS-OUT WS-FC
           MOVE WS-OUT TO WS-L2
           MOVE '2026-02-30' TO WS-IN-TEXT
           MOVE 'YYYY-MM-DD' TO WS-PIC-TEXT
           CALL 'CEEDAYS' USING WS-IN WS-PIC WS-LILIAN WS-FC
           MOVE WS-FC-MSG TO WS-L3
           MOVE 19 TO WS-IN-LEN
           MOVE '1582-10-15 00:01:40' TO WS-IN-TEXT
           MOVE 19 TO WS-PIC-LEN
           MOVE 'YYYY-MM-DD HH:MI:SS' TO WS-PIC-TEXT
           CALL 'CEESECS' USING WS-IN WS-PIC WS-SECONDS WS-FC
           COMPUTE WS-L4 = WS-SECONDS
           CALL 'CEELOCT' USING WS-LILIAN WS-SECONDS WS-GREG WS-FC
           IF WS-LILIAN > 162000 AND WS-GREG(1:2) = '20'
               MOVE 'NOW' TO WS-L5
           END-IF
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
