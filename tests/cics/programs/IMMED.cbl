      * RETURN IMMEDIATE: IMM1 hands its COMMAREA to IMM2 with no key.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. IMMED.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-AREA         PIC X(6) VALUE 'PASSED'.
       01  WS-LINE.
           05  FILLER      PIC X(5) VALUE 'IMM2 '.
           05  WS-GOT      PIC X(6).
           05  FILLER      PIC X(5) VALUE ' AID '.
           05  WS-AID      PIC 9.
       LINKAGE SECTION.
       01  DFHCOMMAREA     PIC X(6).
       PROCEDURE DIVISION.
           IF EIBTRNID = 'IMM1'
               EXEC CICS RETURN TRANSID('IMM2') COMMAREA(WS-AREA)
                    IMMEDIATE END-EXEC
           END-IF
           MOVE DFHCOMMAREA TO WS-GOT
           MOVE 0 TO WS-AID
           IF EIBAID = LOW-VALUE
               MOVE 1 TO WS-AID
           END-IF
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
