      * THE COMMAREA OF THE PRICING PROGRAM ORDPRC.
       01  PRC-AREA.
           05  PRC-ITEM            PIC X(6).
           05  PRC-QTY             PIC 9(5).
           05  PRC-PRICE           PIC 9(5)V99.
           05  PRC-TOTAL           PIC 9(7)V99.
           05  PRC-PER-UNIT        PIC 9(5)V99.
           05  PRC-RC              PIC XX.
