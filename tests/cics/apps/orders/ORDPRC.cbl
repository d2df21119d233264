       IDENTIFICATION DIVISION.
       PROGRAM-ID. ORDPRC.
      * PRICES AN ORDER LINE FOR ITS CALLER. THE ITEM CODE PICKS THE
      * PRICE; ITEM 'BADITM' ABENDS WITH PRCE, ITEM 'ZERO  ' DIVIDES BY
      * A ZERO QUANTITY.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-DIVISOR              PIC 9(5) VALUE 0.
       LINKAGE SECTION.
       01  DFHCOMMAREA.
           05  LK-ITEM             PIC X(6).
           05  LK-QTY              PIC 9(5).
           05  LK-PRICE            PIC 9(5)V99.
           05  LK-TOTAL            PIC 9(7)V99.
           05  LK-PER-UNIT         PIC 9(5)V99.
           05  LK-RC               PIC XX.
       PROCEDURE DIVISION.
       MAIN-PARA.
           IF EIBCALEN NOT = 36
               EXEC CICS ABEND ABCODE('PRCL') END-EXEC
           END-IF
           MOVE '00' TO LK-RC
           EVALUATE LK-ITEM
               WHEN 'WIDGET' MOVE 12.50 TO LK-PRICE
               WHEN 'GADGET' MOVE 1999.99 TO LK-PRICE
               WHEN 'BOLT  ' MOVE 0.25 TO LK-PRICE
               WHEN 'BADITM'
                   EXEC CICS ABEND ABCODE('PRCE') NODUMP END-EXEC
               WHEN 'ZERO  '
                   MOVE 100 TO LK-PRICE
                   MOVE LK-QTY TO WS-DIVISOR
                   COMPUTE LK-PER-UNIT = LK-PRICE / WS-DIVISOR
               WHEN OTHER MOVE 0 TO LK-PRICE
                   MOVE '04' TO LK-RC
           END-EVALUATE
           COMPUTE LK-TOTAL = LK-PRICE * LK-QTY
           EXEC CICS RETURN END-EXEC.
