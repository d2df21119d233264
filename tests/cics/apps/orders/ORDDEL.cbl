       IDENTIFICATION DIVISION.
       PROGRAM-ID. ORDDEL.
      * ORDER DELETE (OE03) FROM THE CLEARED SCREEN: 'OE03 NNNNNNNN'
      * DELETES ONE ORDER, 'OE03 NNNN' EVERY ORDER WHOSE NUMBER STARTS
      * WITH THOSE FOUR CHARACTERS.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-INPUT.
           05  WS-TRAN             PIC X(4).
           05  FILLER              PIC X.
           05  WS-KEY              PIC X(8).
       01  WS-LEN                  PIC S9(4) COMP VALUE 13.
       01  WS-RESP                 PIC S9(8) COMP.
       01  WS-RESP2                PIC S9(8) COMP.
       01  WS-NUMREC               PIC S9(8) COMP.
       01  WS-OUT.
           05  FILLER              PIC X(7) VALUE 'DELETE '.
           05  WS-OUT-KEY          PIC X(8).
           05  FILLER              PIC X(6) VALUE ' RESP '.
           05  WS-OUT-RESP         PIC ZZZ9.
           05  FILLER              PIC X(7) VALUE ' RESP2 '.
           05  WS-OUT-RESP2        PIC ZZZ9.
           05  FILLER              PIC X(9) VALUE ' RECORDS '.
           05  WS-OUT-NUM          PIC ZZZ9.
       PROCEDURE DIVISION.
       MAIN-PARA.
           MOVE SPACES TO WS-INPUT
           EXEC CICS RECEIVE INTO(WS-INPUT) LENGTH(WS-LEN)
                RESP(WS-RESP) END-EXEC
           MOVE 0 TO WS-NUMREC
           IF WS-KEY(5:4) = SPACES
               EXEC CICS DELETE FILE('ORDFILE') RIDFLD(WS-KEY)
                    KEYLENGTH(4) GENERIC NUMREC(WS-NUMREC)
                    RESP(WS-RESP) RESP2(WS-RESP2) END-EXEC
           ELSE
               EXEC CICS DELETE FILE('ORDFILE') RIDFLD(WS-KEY) NOSUSPEND
                    RESP(WS-RESP) RESP2(WS-RESP2) END-EXEC
               IF WS-RESP = DFHRESP(NORMAL)
                   MOVE 1 TO WS-NUMREC
               END-IF
           END-IF
           MOVE WS-KEY TO WS-OUT-KEY
           MOVE WS-RESP TO WS-OUT-RESP
           MOVE WS-RESP2 TO WS-OUT-RESP2
           MOVE WS-NUMREC TO WS-OUT-NUM
           EXEC CICS SEND TEXT FROM(WS-OUT) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
