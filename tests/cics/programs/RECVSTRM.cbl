      * Terminal control input as the 3270 sends it: the map first, then
      * each key's RECEIVE shown as one line - the condition, the length,
      * the cursor, and the data with its set-buffer-address order.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. RECVSTRM.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       COPY DFHAID.
       COPY NAMESET.
       01  WS-IN.
           05  WS-ORDER    PIC X.
           05  WS-REST     PIC X(39).
       01  WS-LEN          PIC S9(4) COMP.
       01  WS-RESP         PIC S9(8) COMP.
       01  WS-STEP         PIC 9.
       01  WS-LINE.
           05  FILLER      PIC X(5) VALUE 'RESP '.
           05  WS-RESP-OUT PIC 99.
           05  FILLER      PIC X(5) VALUE ' LEN '.
           05  WS-LEN-OUT  PIC 999.
           05  FILLER      PIC X(6) VALUE ' CPOS '.
           05  WS-CPOS-OUT PIC 9999.
           05  FILLER      PIC X VALUE ' '.
           05  WS-SBA      PIC XXX.
           05  FILLER      PIC X VALUE ' '.
           05  WS-SHOWN    PIC X(39).
       LINKAGE SECTION.
       01  DFHCOMMAREA.
           05  CA-STEP     PIC 9.
       PROCEDURE DIVISION.
           IF EIBCALEN = 0
               EXEC CICS SEND MAP('NAMEMAP') MAPSET('NAMESET') MAPONLY
                    ERASE END-EXEC
               MOVE 1 TO WS-STEP
               EXEC CICS RETURN TRANSID('RCV1') COMMAREA(WS-STEP)
               END-EXEC
           END-IF
           MOVE CA-STEP TO WS-STEP
           MOVE SPACES TO WS-IN
      *    The first read takes less than the key sends: LENGERR.
           IF WS-STEP = 1
               MOVE 6 TO WS-LEN
           ELSE
               MOVE 40 TO WS-LEN
           END-IF
           EXEC CICS RECEIVE INTO(WS-IN) LENGTH(WS-LEN) RESP(WS-RESP)
           END-EXEC
           MOVE WS-RESP TO WS-RESP-OUT
           MOVE WS-LEN TO WS-LEN-OUT
           MOVE EIBCPOSN TO WS-CPOS-OUT
           IF WS-ORDER = X'11'
               MOVE 'SBA' TO WS-SBA
               MOVE WS-REST TO WS-SHOWN
           ELSE
               MOVE '---' TO WS-SBA
               MOVE WS-IN TO WS-SHOWN
           END-IF
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           IF WS-STEP < 3
               ADD 1 TO WS-STEP
               EXEC CICS RETURN TRANSID('RCV1') COMMAREA(WS-STEP)
               END-EXEC
           END-IF
           EXEC CICS RETURN END-EXEC.
