      * THE ORDER RECORD OF ORDFILE: 80 BYTES, KEY ORD-NO AT 1.
       01  ORD-REC.
           05  ORD-NO              PIC X(8).
           05  ORD-ITEM            PIC X(6).
           05  ORD-QTY             PIC 9(5).
           05  ORD-PRICE           PIC 9(5)V99.
           05  ORD-TOTAL           PIC 9(7)V99.
           05  ORD-TERM            PIC X(4).
           05  ORD-DATE            PIC X(10).
           05  ORD-SHIP            PIC X(4).
           05  FILLER              PIC X(27).
