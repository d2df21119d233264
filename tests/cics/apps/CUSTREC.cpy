      *****************************************************************
      * CUSTREC - CUSTOMER MASTER RECORD (DATASET CUSTMAST)           *
      * 120 BYTES, KEYED ON CUST-NUMBER IN POSITIONS 1 TO 6.          *
      *****************************************************************
       01  CUSTOMER-RECORD.
           05  CUST-NUMBER             PIC X(6).
           05  CUST-NAME               PIC X(25).
           05  CUST-ADDRESS.
               10  CUST-STREET         PIC X(25).
               10  CUST-CITY           PIC X(15).
               10  CUST-STATE          PIC X(2).
               10  CUST-ZIP            PIC X(5).
           05  CUST-PHONE              PIC X(10).
           05  CUST-PHONE-PARTS REDEFINES CUST-PHONE.
               10  CUST-AREA-CODE      PIC X(3).
               10  CUST-EXCHANGE       PIC X(3).
               10  CUST-LINE           PIC X(4).
           05  CUST-BALANCE            PIC S9(7)V99 COMP-3.
           05  CUST-CREDIT-LIMIT       PIC S9(7)    COMP.
           05  CUST-LAST-UPDATE.
               10  CUST-UPD-YYYY       PIC 9(4).
               10  CUST-UPD-MM         PIC 9(2).
               10  CUST-UPD-DD         PIC 9(2).
           05  CUST-UPDATE-COUNT       PIC S9(4)    COMP.
           05  FILLER                  PIC X(13).
