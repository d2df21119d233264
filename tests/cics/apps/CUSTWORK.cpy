      *****************************************************************
      * CUSTWORK - WORKING STORAGE OF EVERY CUSTOMER MAINTENANCE      *
      * SCREEN PROGRAM: ITS COMMAREA, THE HEADER'S CLOCK (CUSTHDR)    *
      * AND THE LAST WORDS OF A SESSION (CUSTEND).                    *
      *****************************************************************
       01  WS-COMMAREA.
           COPY CUSTCOM.
       01  WS-ABSTIME                  PIC S9(15) COMP-3.
       01  WS-HDR-DATE                 PIC X(10).
       01  WS-HDR-TIME                 PIC X(8).
       01  WS-END-MESSAGE              PIC X(27)
                                  VALUE 'Customer maintenance ended.'.
