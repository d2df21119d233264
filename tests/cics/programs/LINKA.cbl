      * LINKs LINKB, which XCTLs LINKC: each adds its letter to the
      * COMMAREA, and LINKA shows what came back.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. LINKA.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-AREA         PIC X(10) VALUE 'A'.
       01  WS-LINE.
           05  FILLER      PIC X(5) VALUE 'AREA '.
           05  WS-SHOWN    PIC X(10).
       PROCEDURE DIVISION.
           EXEC CICS LINK PROGRAM('LINKB') COMMAREA(WS-AREA)
           END-EXEC
           MOVE WS-AREA TO WS-SHOWN
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
