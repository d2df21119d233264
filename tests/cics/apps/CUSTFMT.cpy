      *****************************************************************
      * CUSTFMT - COMMON PARAGRAPHS OF THE DETAIL SCREEN: A CUSTOMER  *
      * RECORD INTO THE MAP'S OUTPUT FIELDS, AND THE DATA FIELDS      *
      * PROTECTED OR OPENED FOR TYPING.                               *
      *****************************************************************
       3100-RECORD-TO-MAP.
           MOVE CUST-NUMBER            TO DTNUMO
           MOVE CUST-NAME              TO DTNAMEO
           MOVE CUST-STREET            TO DTSTRTO
           MOVE CUST-CITY              TO DTCITYO
           MOVE CUST-STATE             TO DTSTATO
           MOVE CUST-ZIP               TO DTZIPO
           MOVE CUST-AREA-CODE         TO DTAREAO
           MOVE CUST-EXCHANGE          TO DTEXCHO
           MOVE CUST-LINE              TO DTLINEO
           MOVE CUST-CREDIT-LIMIT      TO DTLIMTO
           MOVE CUST-BALANCE           TO DTBALO
           IF CUST-LAST-UPDATE NUMERIC
               STRING CUST-UPD-MM '/' CUST-UPD-DD '/' CUST-UPD-YYYY
                   DELIMITED BY SIZE INTO DTUPDTO
           ELSE
               MOVE SPACES             TO DTUPDTO
           END-IF.

       3200-PROTECT-DATA-FIELDS.
           MOVE DFHBMASK TO DTNAMEA DTSTRTA DTCITYA DTSTATA DTZIPA
                            DTAREAA DTEXCHA DTLINEA DTLIMTA.

       3300-OPEN-DATA-FIELDS.
           MOVE DFHBMUNP TO DTNAMEA DTSTRTA DTCITYA DTSTATA DTZIPA
                            DTAREAA DTEXCHA DTLINEA
           MOVE DFHBMUNN TO DTLIMTA
           PERFORM 3400-DEFAULT-HIGHLIGHTS.

      * AN ERROR SHOWN BEFORE LEFT FIELDS IN REVERSE VIDEO.
       3400-DEFAULT-HIGHLIGHTS.
           MOVE DFHDFT   TO DTNAMEH DTSTRTH DTCITYH DTSTATH DTZIPH
                            DTAREAH DTEXCHH DTLINEH DTLIMTH DTNUMH.
