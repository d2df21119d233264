      * Fills the screen to its last row, the key line of a 24-row
      * 3270, and leaves the keyboard locked (no FREEKB).
       IDENTIFICATION DIVISION.
       PROGRAM-ID. LASTROW.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-SCREEN.
           05  FILLER      PIC X(80) VALUE 'TOP LINE'.
           05  FILLER      PIC X(1760) VALUE SPACES.
           05  FILLER      PIC X(40) VALUE 'PF3=EXIT  PF7=BACK'.
           05  FILLER      PIC X(40) VALUE
               '                                  PAGE 1'.
       PROCEDURE DIVISION.
           EXEC CICS SEND TEXT FROM(WS-SCREEN) ERASE END-EXEC
           EXEC CICS RETURN END-EXEC.
