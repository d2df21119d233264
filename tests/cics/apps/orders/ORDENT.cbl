       IDENTIFICATION DIVISION.
       PROGRAM-ID. ORDENT.
      * ORDER ENTRY (OE01): THE HEADER MAP AND THE ORDER FORM ON ONE
      * SCREEN; EACH ENTER PRICES THE LINE THROUGH ORDPRC AND WRITES
      * THE ORDER; PF5 GOES TO THE LIST; PF3 OR CLEAR ENDS.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-COMMAREA.
           05  WS-STATE            PIC X.
           05  WS-ADDED            PIC 9(4).
       01  WS-RESP                 PIC S9(8) COMP.
       01  WS-RESP2                PIC S9(8) COMP.
       01  WS-ABSTIME              PIC S9(15) COMP-3.
       01  WS-DATE                 PIC X(10).
       01  WS-TIME                 PIC X(8).
       01  WS-ABCODE               PIC X(4).
       01  WS-PROGRAM              PIC X(8).
       01  WS-MSG                  PIC X(79).
       01  WS-RESP-ED              PIC ZZZ9.
       01  WS-RESP2-ED             PIC ZZZ9.
           COPY ORDREC.
           COPY PRCAREA.
           COPY ORDSET.
           COPY DFHAID.
           COPY DFHBMSCA.
           COPY ATTRS.
       LINKAGE SECTION.
       01  DFHCOMMAREA.
           05  CA-STATE            PIC X.
           05  CA-ADDED            PIC 9(4).
       PROCEDURE DIVISION.
       MAIN-PARA.
           EXEC CICS HANDLE ABEND LABEL(ABEND-PARA) END-EXEC
           IF EIBCALEN = 0
               MOVE 'F' TO WS-STATE
               MOVE 0 TO WS-ADDED
               PERFORM SEND-HEADER
               MOVE LOW-VALUES TO ORDMAPO
               EXEC CICS SEND MAP('ORDMAP') MAPSET('ORDSET') END-EXEC
           ELSE
               MOVE DFHCOMMAREA TO WS-COMMAREA
               EVALUATE EIBAID
                   WHEN DFHCLEAR
                   WHEN DFHPF3
                       EXEC CICS SEND CONTROL ERASE FREEKB END-EXEC
                       MOVE 'ORDER ENTRY ENDED' TO WS-MSG
                       EXEC CICS SEND TEXT FROM(WS-MSG) LENGTH(17)
                            FREEKB END-EXEC
                       EXEC CICS RETURN END-EXEC
                   WHEN DFHPF5
                       EXEC CICS XCTL PROGRAM('ORDLIST') END-EXEC
                   WHEN OTHER
                       PERFORM ADD-ORDER
               END-EVALUATE
           END-IF
           EXEC CICS RETURN TRANSID('OE01') COMMAREA(WS-COMMAREA)
           END-EXEC.
       SEND-HEADER.
           EXEC CICS ASKTIME ABSTIME(WS-ABSTIME) END-EXEC
           EXEC CICS FORMATTIME ABSTIME(WS-ABSTIME) YYYYMMDD(WS-DATE)
                DATESEP('-') TIME(WS-TIME) TIMESEP END-EXEC
           MOVE LOW-VALUES TO ORDHDRO
           MOVE WS-DATE TO HDRDATEO
           MOVE WS-TIME TO HDRTIMEO
           MOVE EIBTRMID TO HDRTERMO
           MOVE EIBTASKN TO HDRTASKO
           EXEC CICS SEND MAP('ORDHDR') MAPSET('ORDSET') ERASE END-EXEC.
       ADD-ORDER.
           EXEC CICS RECEIVE MAP('ORDMAP') MAPSET('ORDSET')
                RESP(WS-RESP) END-EXEC
           IF WS-RESP = DFHRESP(MAPFAIL)
               MOVE LOW-VALUES TO ORDMAPO
               MOVE 'TYPE AN ORDER' TO MSGO
               PERFORM SEND-FORM
           ELSE
               IF ORDNOL = 0 OR ORDNOI = SPACES
                   MOVE 'ORDER NUMBER IS REQUIRED' TO MSGO
                   MOVE -1 TO ORDNOL
                   MOVE DFHUNIMD TO ORDNOA
                   PERFORM SEND-FORM
               ELSE
                   PERFORM PRICE-ORDER
               END-IF
           END-IF.
       PRICE-ORDER.
           MOVE ITEMI TO PRC-ITEM
           MOVE QTYI TO PRC-QTY
           MOVE ZERO TO PRC-PRICE PRC-TOTAL PRC-PER-UNIT
           MOVE 'ORDPRC' TO WS-PROGRAM
           IF ITEMI = 'NOPGM '
               MOVE 'NOSUCHPG' TO WS-PROGRAM
           END-IF
           EXEC CICS LINK PROGRAM(WS-PROGRAM) COMMAREA(PRC-AREA)
                LENGTH(LENGTH OF PRC-AREA) RESP(WS-RESP) RESP2(WS-RESP2)
           END-EXEC
           IF WS-RESP NOT = DFHRESP(NORMAL)
               MOVE WS-RESP TO WS-RESP-ED
               MOVE WS-RESP2 TO WS-RESP2-ED
               MOVE SPACES TO MSGO
               STRING 'LINK FAILED, RESP ' WS-RESP-ED ' RESP2 '
                   WS-RESP2-ED DELIMITED BY SIZE INTO MSGO
               MOVE -1 TO ITEML
               PERFORM SEND-FORM
           ELSE
               IF PRC-RC NOT = '00'
                   MOVE 'UNKNOWN ITEM' TO MSGO
                   MOVE -1 TO ITEML
                   MOVE ATTR-UNPROT-BRT TO ITEMA
                   MOVE CLR-RED TO ITEMC
                   MOVE HL-REVERSE TO ITEMH
                   PERFORM SEND-FORM
               ELSE
                   PERFORM WRITE-ORDER
               END-IF
           END-IF.
       WRITE-ORDER.
           MOVE SPACES TO ORD-REC
           MOVE ORDNOI TO ORD-NO
           MOVE PRC-ITEM TO ORD-ITEM
           MOVE PRC-QTY TO ORD-QTY
           MOVE PRC-PRICE TO ORD-PRICE
           MOVE PRC-TOTAL TO ORD-TOTAL
           MOVE EIBTRMID TO ORD-TERM
           MOVE SHIPMMI TO ORD-SHIP(1:2)
           MOVE SHIPDDI TO ORD-SHIP(3:2)
           EXEC CICS WRITE FILE('ORDFILE') FROM(ORD-REC)
                RIDFLD(ORD-NO) RESP(WS-RESP) END-EXEC
           MOVE LOW-VALUES TO ORDMAPO
           MOVE SPACES TO MSGO
           MOVE PRC-PRICE TO PRICEO
           MOVE PRC-TOTAL TO TOTALO
           EVALUATE WS-RESP
               WHEN DFHRESP(NORMAL)
                   ADD 1 TO WS-ADDED
                   STRING 'ORDER ' ORD-NO ' ADDED' DELIMITED BY SIZE
                       INTO MSGO
                   EXEC CICS SEND MAP('ORDMAP') MAPSET('ORDSET')
                        DATAONLY ERASEAUP END-EXEC
               WHEN DFHRESP(DUPREC)
                   STRING 'ORDER ' ORD-NO ' ALREADY EXISTS'
                       DELIMITED BY SIZE INTO MSGO
                   MOVE -1 TO ORDNOL
                   PERFORM SEND-FORM
               WHEN OTHER
                   MOVE WS-RESP TO WS-RESP-ED
                   STRING 'WRITE FAILED, RESP ' WS-RESP-ED
                       DELIMITED BY SIZE INTO MSGO
                   PERFORM SEND-FORM
           END-EVALUATE.
       SEND-FORM.
           EXEC CICS SEND MAP('ORDMAP') MAPSET('ORDSET') DATAONLY
                CURSOR ALARM END-EXEC.
       ABEND-PARA.
           EXEC CICS ASSIGN ABCODE(WS-ABCODE) END-EXEC
           MOVE LOW-VALUES TO ORDMAPO
           MOVE SPACES TO MSGO
           STRING 'PRICING ABENDED WITH ' WS-ABCODE
               DELIMITED BY SIZE INTO MSGO
           MOVE -1 TO ITEML
           PERFORM SEND-FORM
           EXEC CICS RETURN TRANSID('OE01') COMMAREA(WS-COMMAREA)
           END-EXEC.
