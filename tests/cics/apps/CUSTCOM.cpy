      *****************************************************************
      * CUSTCOM - THE COMMAREA THE CUSTOMER MAINTENANCE PROGRAMS PASS *
      * TO EACH OTHER (XCTL) AND TO THEMSELVES (RETURN TRANSID).      *
      * COPY IT UNDER AN 01 LEVEL OF YOUR OWN.                        *
      *****************************************************************
           05  CA-FROM-PROGRAM         PIC X(8).
           05  CA-FUNCTION             PIC X.
               88  CA-INQUIRY                  VALUE '1'.
               88  CA-BROWSE                   VALUE '2'.
               88  CA-ADD                      VALUE '3'.
               88  CA-UPDATE                   VALUE '4'.
               88  CA-DELETE                   VALUE '5'.
           05  CA-STEP                 PIC X.
               88  CA-KEY-ENTRY                VALUE 'K'.
               88  CA-DATA-ENTRY               VALUE 'D'.
               88  CA-CONFIRM                  VALUE 'C'.
           05  CA-CUST-NUMBER          PIC X(6).
           05  CA-MESSAGE              PIC X(79).
           05  CA-WORK-AREA            PIC X(120).
           05  CA-BROWSE-DATA REDEFINES CA-WORK-AREA.
               10  CA-FIRST-KEY        PIC X(6).
               10  CA-LAST-KEY         PIC X(6).
               10  CA-PAGE-NUMBER      PIC S9(4) COMP.
               10  CA-END-SWITCH       PIC X.
                   88  CA-AT-END               VALUE 'Y'.
               10  CA-LINES-SHOWN      PIC S9(4) COMP.
               10  CA-BROWSE-BY        PIC X.
                   88  CA-BY-NAME              VALUE 'N'.
               10  CA-LAST-NAME        PIC X(25).
               10  CA-LAST-NAME-COUNT  PIC S9(4) COMP.
               10  FILLER              PIC X(75).
           05  CA-OLD-RECORD REDEFINES CA-WORK-AREA
                                       PIC X(120).
