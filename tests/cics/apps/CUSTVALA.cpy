      *****************************************************************
      * CUSTVALA - THE COMMAREA OF CUSTVAL, THE CUSTOMER VALIDATION   *
      * SUBPROGRAM (LINK).  THE CALLER FILLS THE DATA, CUSTVAL SETS   *
      * THE RESULTS.  FIELD NUMBERS: 1 NAME, 2 STREET, 3 CITY,        *
      * 4 STATE, 5 ZIP, 6 PHONE, 7 CREDIT LIMIT.                      *
      *****************************************************************
           05  VAL-CUSTOMER-DATA.
               10  VAL-NAME            PIC X(25).
               10  VAL-STREET          PIC X(25).
               10  VAL-CITY            PIC X(15).
               10  VAL-STATE           PIC X(2).
               10  VAL-ZIP             PIC X(5).
               10  VAL-PHONE           PIC X(10).
               10  VAL-PHONE-PARTS REDEFINES VAL-PHONE.
                   15  VAL-AREA-CODE   PIC X(3).
                   15  VAL-EXCHANGE    PIC X(3).
                   15  VAL-LINE        PIC X(4).
               10  VAL-CREDIT-LIMIT-X  PIC X(7).
               10  VAL-CREDIT-LIMIT REDEFINES VAL-CREDIT-LIMIT-X
                                       PIC 9(7).
           05  VAL-RESULTS.
               10  VAL-ERROR-COUNT     PIC S9(4) COMP.
               10  VAL-FIRST-ERROR     PIC S9(4) COMP.
               10  VAL-FIELD-ERROR     PIC X OCCURS 7 TIMES.
                   88  VAL-FIELD-IN-ERROR      VALUE 'Y'.
               10  VAL-MESSAGE         PIC X(60).
