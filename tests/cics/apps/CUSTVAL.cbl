000100 IDENTIFICATION DIVISION.                                         CUSTVAL
000200 PROGRAM-ID. CUSTVAL.                                             CUSTVAL
000300***************************************************************** CUSTVAL
000400* CUSTOMER MAINTENANCE - VALIDATION OF A CUSTOMER'S DETAILS     * CUSTVAL
000500*                                                               * CUSTVAL
000600* LINKED TO BY THE PROGRAMS THAT ADD AND CHANGE CUSTOMERS.  THE * CUSTVAL
000700* COMMAREA (CUSTVALA) BRINGS THE DETAILS; CUSTVAL SETS THE      * CUSTVAL
000800* NUMBER OF ERRORS, A FLAG FOR EACH FIELD IN ERROR, THE FIRST   * CUSTVAL
000900* FIELD IN ERROR AND ITS MESSAGE.                               * CUSTVAL
001000***************************************************************** CUSTVAL
001100 ENVIRONMENT DIVISION.                                            CUSTVAL
001200 DATA DIVISION.                                                   CUSTVAL
001300 WORKING-STORAGE SECTION.                                         CUSTVAL
001400 01  WS-STATE-CODES.                                              CUSTVAL
001500     05  FILLER                  PIC X(50) VALUE                  CUSTVAL
001600         'ALAKAZARCACOCTDEFLGAHIIDILINIAKSKYLAMEMDMAMIMNMSMO'.    CUSTVAL
001700     05  FILLER                  PIC X(52) VALUE                  CUSTVAL
001800         'MTNENVNHNJNMNYNCNDOHOKORPARISCSDTNTXUTVTVAWAWVWIWYDC'.  CUSTVAL
001900 01  WS-STATE-TABLE REDEFINES WS-STATE-CODES.                     CUSTVAL
002000     05  WS-STATE-CODE           PIC X(2) OCCURS 51 TIMES         CUSTVAL
002100                                 INDEXED BY WS-STATE-INDEX.       CUSTVAL
002200 01  WS-MAXIMUM-LIMIT            PIC 9(7) VALUE 500000.           CUSTVAL
002300 01  WS-FIELD                    PIC S9(4) COMP.                  CUSTVAL
002400 01  WS-TEXT                     PIC X(60).                       CUSTVAL
002500 LINKAGE SECTION.                                                 CUSTVAL
002600 01  DFHCOMMAREA.                                                 CUSTVAL
002700     COPY CUSTVALA.                                               CUSTVAL
002800                                                                  CUSTVAL
002900 PROCEDURE DIVISION.                                              CUSTVAL
003000 0000-VALIDATE SECTION.                                           CUSTVAL
003100     MOVE 0 TO VAL-ERROR-COUNT VAL-FIRST-ERROR                    CUSTVAL
003200     MOVE SPACES TO VAL-MESSAGE                                   CUSTVAL
003300     PERFORM VARYING WS-FIELD FROM 1 BY 1 UNTIL WS-FIELD > 7      CUSTVAL
003400         MOVE 'N' TO VAL-FIELD-ERROR(WS-FIELD)                    CUSTVAL
003500     END-PERFORM                                                  CUSTVAL
003600     IF VAL-NAME = SPACES                                         CUSTVAL
003700         MOVE 1 TO WS-FIELD                                       CUSTVAL
003800         MOVE 'The name must not be blank.' TO WS-TEXT            CUSTVAL
003900         PERFORM 1000-ERROR                                       CUSTVAL
004000     END-IF                                                       CUSTVAL
004100     IF VAL-STREET = SPACES                                       CUSTVAL
004200         MOVE 2 TO WS-FIELD                                       CUSTVAL
004300         MOVE 'The street must not be blank.' TO WS-TEXT          CUSTVAL
004400         PERFORM 1000-ERROR                                       CUSTVAL
004500     END-IF                                                       CUSTVAL
004600     IF VAL-CITY = SPACES                                         CUSTVAL
004700         MOVE 3 TO WS-FIELD                                       CUSTVAL
004800         MOVE 'The city must not be blank.' TO WS-TEXT            CUSTVAL
004900         PERFORM 1000-ERROR                                       CUSTVAL
005000     END-IF                                                       CUSTVAL
005100     SET WS-STATE-INDEX TO 1                                      CUSTVAL
005200     SEARCH WS-STATE-CODE                                         CUSTVAL
005300         AT END                                                   CUSTVAL
005400             MOVE 4 TO WS-FIELD                                   CUSTVAL
005500             MOVE 'The state is not a state code.' TO WS-TEXT     CUSTVAL
005600             PERFORM 1000-ERROR                                   CUSTVAL
005700         WHEN WS-STATE-CODE(WS-STATE-INDEX) = VAL-STATE           CUSTVAL
005800             CONTINUE                                             CUSTVAL
005900     END-SEARCH                                                   CUSTVAL
006000     IF VAL-ZIP NOT NUMERIC                                       CUSTVAL
006100         MOVE 5 TO WS-FIELD                                       CUSTVAL
006200         MOVE 'The zip code must be five digits.' TO WS-TEXT      CUSTVAL
006300         PERFORM 1000-ERROR                                       CUSTVAL
006400     END-IF                                                       CUSTVAL
006500     IF VAL-PHONE NOT = SPACES                                    CUSTVAL
006600        AND (VAL-AREA-CODE NOT NUMERIC                            CUSTVAL
006700             OR VAL-EXCHANGE NOT NUMERIC                          CUSTVAL
006800             OR VAL-LINE NOT NUMERIC)                             CUSTVAL
006900         MOVE 6 TO WS-FIELD                                       CUSTVAL
007000         MOVE 'The phone number must be all digits, or blank.'    CUSTVAL
007100           TO WS-TEXT                                             CUSTVAL
007200         PERFORM 1000-ERROR                                       CUSTVAL
007300     END-IF                                                       CUSTVAL
007400     IF VAL-CREDIT-LIMIT-X NOT NUMERIC                            CUSTVAL
007500         MOVE 7 TO WS-FIELD                                       CUSTVAL
007600         MOVE 'The credit limit must be a whole number.'          CUSTVAL
007700           TO WS-TEXT                                             CUSTVAL
007800         PERFORM 1000-ERROR                                       CUSTVAL
007900     ELSE                                                         CUSTVAL
008000         IF VAL-CREDIT-LIMIT > WS-MAXIMUM-LIMIT                   CUSTVAL
008100             MOVE 7 TO WS-FIELD                                   CUSTVAL
008200             MOVE 'The credit limit is at most 500000.' TO WS-TEXTCUSTVAL
008300             PERFORM 1000-ERROR                                   CUSTVAL
008400         END-IF                                                   CUSTVAL
008500     END-IF                                                       CUSTVAL
008600     EXEC CICS RETURN END-EXEC.                                   CUSTVAL
008700                                                                  CUSTVAL
008800 1000-ERROR SECTION.                                              CUSTVAL
008900     ADD 1 TO VAL-ERROR-COUNT                                     CUSTVAL
009000     MOVE 'Y' TO VAL-FIELD-ERROR(WS-FIELD)                        CUSTVAL
009100     IF VAL-FIRST-ERROR = 0                                       CUSTVAL
009200         MOVE WS-FIELD TO VAL-FIRST-ERROR                         CUSTVAL
009300         MOVE WS-TEXT  TO VAL-MESSAGE                             CUSTVAL
009400     END-IF.                                                      CUSTVAL
