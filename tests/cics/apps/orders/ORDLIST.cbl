       IDENTIFICATION DIVISION.
       PROGRAM-ID. ORDLIST.
      * THE ORDER LIST (OE02): THE FIRST TASK BROWSES ORDFILE INTO A
      * TEMPORARY STORAGE QUEUE OF THIS TERMINAL, A LINE AN ITEM; PF7
      * AND PF8 PAGE THROUGH IT BY ITEM; PF3 DELETES IT AND GOES BACK.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-COMMAREA.
           05  WS-PAGE             PIC 9(3).
           05  WS-PAGES            PIC 9(3).
       01  WS-QUEUE.
           05  FILLER              PIC X(4) VALUE 'ORDL'.
           05  WS-QTERM            PIC X(4).
       01  WS-LINE                 PIC X(40).
       01  WS-KEY                  PIC X(8).
       01  WS-RESP                 PIC S9(8) COMP.
       01  WS-ITEMS                PIC S9(4) COMP.
       01  WS-ITEM                 PIC S9(4) COMP.
       01  WS-LEN                  PIC S9(4) COMP.
       01  WS-N                    PIC S9(4) COMP.
       01  WS-QTY-ED               PIC ZZZZ9.
           COPY ORDREC.
           COPY ORDSET.
           COPY DFHAID.
       LINKAGE SECTION.
       01  DFHCOMMAREA.
           05  CA-PAGE             PIC 9(3).
           05  CA-PAGES            PIC 9(3).
       PROCEDURE DIVISION.
       MAIN-PARA.
           MOVE EIBTRMID TO WS-QTERM
           IF EIBCALEN NOT = 6 OR EIBTRNID NOT = 'OE02'
               PERFORM BUILD-QUEUE
           ELSE
               MOVE DFHCOMMAREA TO WS-COMMAREA
               EVALUATE EIBAID
                   WHEN DFHPF3
                       EXEC CICS DELETEQ TS QUEUE(WS-QUEUE) END-EXEC
                       EXEC CICS XCTL PROGRAM('ORDENT') END-EXEC
                   WHEN DFHPF8
                       IF WS-PAGE < WS-PAGES
                           ADD 1 TO WS-PAGE
                       END-IF
                       PERFORM SHOW-PAGE
                   WHEN DFHPF7
                       IF WS-PAGE > 1
                           SUBTRACT 1 FROM WS-PAGE
                       END-IF
                       PERFORM SHOW-PAGE
                   WHEN OTHER
                       PERFORM SHOW-PAGE
               END-EVALUATE
           END-IF
           EXEC CICS RETURN TRANSID('OE02') COMMAREA(WS-COMMAREA)
           END-EXEC.
       BUILD-QUEUE.
           EXEC CICS DELETEQ TS QUEUE(WS-QUEUE) RESP(WS-RESP) END-EXEC
           MOVE LOW-VALUES TO WS-KEY
           EXEC CICS STARTBR FILE('ORDFILE') RIDFLD(WS-KEY) GTEQ
                RESP(WS-RESP) END-EXEC
           PERFORM UNTIL WS-RESP NOT = DFHRESP(NORMAL)
               EXEC CICS READNEXT FILE('ORDFILE') INTO(ORD-REC)
                    RIDFLD(WS-KEY) RESP(WS-RESP) END-EXEC
               IF WS-RESP = DFHRESP(NORMAL)
                   MOVE ORD-QTY TO WS-QTY-ED
                   MOVE SPACES TO WS-LINE
                   STRING ORD-NO '  ' ORD-ITEM '  ' WS-QTY-ED
                       DELIMITED BY SIZE INTO WS-LINE
                   EXEC CICS WRITEQ TS QUEUE(WS-QUEUE) FROM(WS-LINE)
                        ITEM(WS-ITEM) END-EXEC
               END-IF
           END-PERFORM
           EXEC CICS ENDBR FILE('ORDFILE') RESP(WS-RESP) END-EXEC
           MOVE 1 TO WS-PAGE
           MOVE 0 TO WS-ITEMS
           EXEC CICS READQ TS QUEUE(WS-QUEUE) INTO(WS-LINE)
                NUMITEMS(WS-ITEMS) NEXT RESP(WS-RESP) END-EXEC
           COMPUTE WS-PAGES = (WS-ITEMS + 4) / 5
           IF WS-PAGES = 0
               MOVE 1 TO WS-PAGES
           END-IF
      *    THE FIRST PAGE COMES BY READQ NEXT, THE ONE READ ABOVE FIRST.
           MOVE LOW-VALUES TO ORDLSTO
           MOVE 0 TO WS-N
           PERFORM UNTIL WS-RESP NOT = DFHRESP(NORMAL) OR WS-N = 5
               ADD 1 TO WS-N
               MOVE WS-LINE TO LINEO(WS-N)
               IF WS-N < 5
                   EXEC CICS READQ TS QUEUE(WS-QUEUE) INTO(WS-LINE)
                        NEXT RESP(WS-RESP) END-EXEC
               END-IF
           END-PERFORM
           IF WS-ITEMS = 0
               MOVE 'NO ORDERS' TO LMSGO
           END-IF
           PERFORM SEND-LIST.
       SHOW-PAGE.
           MOVE LOW-VALUES TO ORDLSTO
           COMPUTE WS-ITEM = (WS-PAGE - 1) * 5 + 1
           MOVE DFHRESP(NORMAL) TO WS-RESP
           MOVE 0 TO WS-N
           PERFORM UNTIL WS-RESP NOT = DFHRESP(NORMAL) OR WS-N = 5
               MOVE 40 TO WS-LEN
               EXEC CICS READQ TS QUEUE(WS-QUEUE) INTO(WS-LINE)
                    LENGTH(WS-LEN) ITEM(WS-ITEM) RESP(WS-RESP) END-EXEC
               IF WS-RESP = DFHRESP(NORMAL)
                   ADD 1 TO WS-N
                   MOVE WS-LINE TO LINEO(WS-N)
                   ADD 1 TO WS-ITEM
               END-IF
           END-PERFORM
           IF WS-RESP = DFHRESP(ITEMERR)
               MOVE 'LAST PAGE' TO LMSGO
           END-IF
           PERFORM SEND-LIST.
       SEND-LIST.
           MOVE WS-PAGE TO PAGENOO
           MOVE WS-PAGES TO PAGESO
           EXEC CICS SEND MAP('ORDLST') MAPSET('ORDSET') ERASE
           END-EXEC.
