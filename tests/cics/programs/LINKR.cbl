      * LINKs LINKB (which XCTLs LINKC) with RESP given after COMMAREA:
      * the RESP is set when the linked programs' own commands are done.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. LINKR.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-AREA         PIC X(10) VALUE 'R'.
       01  WS-RESP         PIC S9(8) COMP VALUE 99.
       01  WS-LINE.
           05  FILLER      PIC X(5) VALUE 'AREA '.
           05  WS-SHOWN    PIC X(10).
           05  FILLER      PIC X(5) VALUE 'RESP '.
           05  WS-RESP-SHOWN PIC 99.
       PROCEDURE DIVISION.
           EXEC CICS LINK PROGRAM('LINKB') COMMAREA(WS-AREA)
                RESP(WS-RESP) END-EXEC
           MOVE WS-AREA TO WS-SHOWN
           MOVE WS-RESP TO WS-RESP-SHOWN
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
