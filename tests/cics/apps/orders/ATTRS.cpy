      * THE SHOP'S SCREEN ATTRIBUTES, AS THE 3270 DATA STREAM HAS THEM.
       01  SHOP-ATTRIBUTES.
           05  ATTR-UNPROT-BRT     PIC X VALUE X'C8'.
           05  ATTR-ASKIP          PIC X VALUE X'F0'.
           05  CLR-RED             PIC X VALUE X'F2'.
           05  CLR-DEFAULT         PIC X VALUE X'00'.
           05  HL-REVERSE          PIC X VALUE X'F2'.
