       IDENTIFICATION DIVISION.
       PROGRAM-ID. CUSTVAL.
      *****************************************************************
      * CUSTOMER MAINTENANCE - VALIDATION OF A CUSTOMER'S DETAILS     *
      *                                                               *
      * LINKED TO BY THE PROGRAMS THAT ADD AND CHANGE CUSTOMERS.  THE *
      * COMMAREA (CUSTVALA) BRINGS THE DETAILS; CUSTVAL SETS THE      *
      * NUMBER OF ERRORS, A FLAG FOR EACH FIELD IN ERROR, THE FIRST   *
      * FIELD IN ERROR AND ITS MESSAGE.                               *
      *****************************************************************
       ENVIRONMENT DIVISION.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-STATE-CODES.
           05  FILLER                  PIC X(50) VALUE
               'ALAKAZARCACOCTDEFLGAHIIDILINIAKSKYLAMEMDMAMIMNMSMO'.
           05  FILLER                  PIC X(52) VALUE
               'MTNENVNHNJNMNYNCNDOHOKORPARISCSDTNTXUTVTVAWAWVWIWYDC'.
       01  WS-STATE-TABLE REDEFINES WS-STATE-CODES.
           05  WS-STATE-CODE           PIC X(2) OCCURS 51 TIMES
                                       INDEXED BY WS-STATE-INDEX.
       01  WS-MAXIMUM-LIMIT            PIC 9(7) VALUE 500000.
       01  WS-FIELD                    PIC S9(4) COMP.
       01  WS-TEXT                     PIC X(60).
       LINKAGE SECTION.
       01  DFHCOMMAREA.
           COPY CUSTVALA.

       PROCEDURE DIVISION.
       0000-VALIDATE.
           MOVE 0 TO VAL-ERROR-COUNT VAL-FIRST-ERROR
           MOVE SPACES TO VAL-MESSAGE
           PERFORM VARYING WS-FIELD FROM 1 BY 1 UNTIL WS-FIELD > 7
               MOVE 'N' TO VAL-FIELD-ERROR(WS-FIELD)
           END-PERFORM
           IF VAL-NAME = SPACES
               MOVE 1 TO WS-FIELD
               MOVE 'The name must not be blank.' TO WS-TEXT
               PERFORM 1000-ERROR
           END-IF
           IF VAL-STREET = SPACES
               MOVE 2 TO WS-FIELD
               MOVE 'The street must not be blank.' TO WS-TEXT
               PERFORM 1000-ERROR
           END-IF
           IF VAL-CITY = SPACES
               MOVE 3 TO WS-FIELD
               MOVE 'The city must not be blank.' TO WS-TEXT
               PERFORM 1000-ERROR
           END-IF
           SET WS-STATE-INDEX TO 1
           SEARCH WS-STATE-CODE
               AT END
                   MOVE 4 TO WS-FIELD
                   MOVE 'The state is not a state code.' TO WS-TEXT
                   PERFORM 1000-ERROR
               WHEN WS-STATE-CODE(WS-STATE-INDEX) = VAL-STATE
                   CONTINUE
           END-SEARCH
           IF VAL-ZIP NOT NUMERIC
               MOVE 5 TO WS-FIELD
               MOVE 'The zip code must be five digits.' TO WS-TEXT
               PERFORM 1000-ERROR
           END-IF
           IF VAL-PHONE NOT = SPACES
              AND (VAL-AREA-CODE NOT NUMERIC
                   OR VAL-EXCHANGE NOT NUMERIC
                   OR VAL-LINE NOT NUMERIC)
               MOVE 6 TO WS-FIELD
               MOVE 'The phone number must be all digits, or blank.'
                 TO WS-TEXT
               PERFORM 1000-ERROR
           END-IF
           IF VAL-CREDIT-LIMIT-X NOT NUMERIC
               MOVE 7 TO WS-FIELD
               MOVE 'The credit limit must be a whole number.'
                 TO WS-TEXT
               PERFORM 1000-ERROR
           ELSE
               IF VAL-CREDIT-LIMIT > WS-MAXIMUM-LIMIT
                   MOVE 7 TO WS-FIELD
                   MOVE 'The credit limit is at most 500000.' TO WS-TEXT
                   PERFORM 1000-ERROR
               END-IF
           END-IF
           EXEC CICS RETURN END-EXEC.

       1000-ERROR.
           ADD 1 TO VAL-ERROR-COUNT
           MOVE 'Y' TO VAL-FIELD-ERROR(WS-FIELD)
           IF VAL-FIRST-ERROR = 0
               MOVE WS-FIELD TO VAL-FIRST-ERROR
               MOVE WS-TEXT  TO VAL-MESSAGE
           END-IF.
