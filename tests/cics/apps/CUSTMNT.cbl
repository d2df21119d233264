       IDENTIFICATION DIVISION.
       PROGRAM-ID. CUSTMNT.
      *****************************************************************
      * CUSTOMER MAINTENANCE - ADD, UPDATE, DELETE     TRANSID CM03   *
      *                                                               *
      * REACHED FROM THE MENU BY XCTL WITH THE FUNCTION IN THE        *
      * COMMAREA.  ADD AND UPDATE TAKE THE DETAILS, HAVE CUSTVAL      *
      * CHECK THEM (LINK) AND WRITE OR REWRITE THE RECORD; DELETE     *
      * SHOWS THE CUSTOMER AND WAITS FOR PF5.  AN UPDATE REWRITES     *
      * ONLY WHEN THE RECORD IS STILL AS IT WAS SHOWN.                *
      * CONDITIONS AND KEYS GO THROUGH HANDLE CONDITION AND HANDLE    *
      * AID.                                                          *
      *****************************************************************
       ENVIRONMENT DIVISION.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       COPY CUSTWORK.
       01  WS-TODAY                    PIC X(8).
       01  WS-CURRENT-RECORD           PIC X(120).
       01  WS-AUDIT-RECORD.
           05  AU-TIME                 PIC X(8).
           05  FILLER                  PIC X     VALUE SPACE.
           05  AU-USERID               PIC X(8).
           05  FILLER                  PIC X     VALUE SPACE.
           05  AU-ACTION               PIC X(6).
           05  FILLER                  PIC X     VALUE SPACE.
           05  AU-NUMBER               PIC X(6).
       01  WS-VALIDATION-AREA.
           COPY CUSTVALA.
       COPY CUSTREC.
       COPY CSMAPS.
       COPY DFHAID.
       COPY DFHBMSCA.
       LINKAGE SECTION.
       01  DFHCOMMAREA                 PIC X(215).

       PROCEDURE DIVISION.
       0000-MAIN.
           EXEC CICS HANDLE CONDITION MAPFAIL(6000-NOTHING-TYPED)
                                      NOTFND(6100-NOT-ON-FILE)
                                      DUPREC(6200-ALREADY-ON-FILE)
                                      ERROR(6900-FILE-ERROR)
           END-EXEC
           IF EIBCALEN = 0
               EXEC CICS XCTL PROGRAM('CUSTMENU') END-EXEC
           END-IF
           MOVE DFHCOMMAREA TO WS-COMMAREA
           IF CA-FROM-PROGRAM NOT = 'CUSTMNT'
               PERFORM 1000-FIRST-DISPLAY
               GO TO 9900-RETURN
           END-IF
           EXEC CICS HANDLE AID CLEAR(8000-END-SESSION)
                                PF3(8100-BACK-TO-MENU)
                                PF5(5000-DELETE-CUSTOMER)
                                ANYKEY(7000-INVALID-KEY)
           END-EXEC
           EXEC CICS RECEIVE MAP('CSDETL') MAPSET('CSMAPS')
                     INTO(CSDETLI)
           END-EXEC
           EVALUATE TRUE
               WHEN CA-CONFIRM
                   GO TO 6000-NOTHING-TYPED
               WHEN CA-ADD
                   PERFORM 2000-ADD-CUSTOMER
               WHEN CA-UPDATE
                   PERFORM 3000-UPDATE-CUSTOMER
           END-EVALUATE
           GO TO 9900-RETURN.

       1000-FIRST-DISPLAY.
           MOVE LOW-VALUES TO CSDETLO
           MOVE 'CUSTMNT'  TO DTPGMO
           EVALUATE TRUE
               WHEN CA-ADD
                   EXEC CICS SEND MAP('CSDETL') MAPSET('CSMAPS') MAPONLY
                             ERASE
                   END-EXEC
                   MOVE 'ADD A CUSTOMER' TO DTTITLO
                   MOVE 'Enter=Add  PF3=Menu  CLEAR=Exit' TO DTKEYSO
                   MOVE 'Type the new customer and press Enter.'
                     TO DTMSGO
                   IF CA-CUST-NUMBER = SPACES
                       MOVE -1 TO DTNUML
                   ELSE
                       MOVE CA-CUST-NUMBER TO DTNUMO
                       MOVE DFHUNNUM TO DTNUMA
                       MOVE -1 TO DTNAMEL
                   END-IF
                   MOVE 'D' TO CA-STEP
               WHEN OTHER
                   MOVE CA-CUST-NUMBER TO CUST-NUMBER
                   EXEC CICS READ DATASET('CUSTMAST')
                             INTO(CUSTOMER-RECORD) RIDFLD(CUST-NUMBER)
                   END-EXEC
                   MOVE CUSTOMER-RECORD TO CA-OLD-RECORD
                   PERFORM 3100-RECORD-TO-MAP
                   MOVE DFHBMASB TO DTNUMA
                   IF CA-UPDATE
                       MOVE 'UPDATE A CUSTOMER' TO DTTITLO
                       MOVE 'Enter=Update  PF3=Menu  CLEAR=Exit'
                         TO DTKEYSO
                       MOVE 'Change the details and press Enter.'
                         TO DTMSGO
                       MOVE -1 TO DTNAMEL
                       MOVE 'D' TO CA-STEP
                   ELSE
                       MOVE 'DELETE A CUSTOMER' TO DTTITLO
                       MOVE 'PF5=Delete  PF3=Menu  CLEAR=Exit'
                         TO DTKEYSO
                       PERFORM 5100-CONFIRM-MESSAGE
                       PERFORM 3200-PROTECT-DATA-FIELDS
                       MOVE -1 TO DTNUML
                       MOVE 'C' TO CA-STEP
                   END-IF
           END-EVALUATE
           PERFORM 4200-HEADER
           IF CA-ADD
               EXEC CICS SEND MAP('CSDETL') MAPSET('CSMAPS') DATAONLY
                         CURSOR
               END-EXEC
           ELSE
               EXEC CICS SEND MAP('CSDETL') MAPSET('CSMAPS') ERASE
                         CURSOR
               END-EXEC
           END-IF.

       2000-ADD-CUSTOMER.
           INITIALIZE CUSTOMER-RECORD
           MOVE 0 TO CUST-CREDIT-LIMIT
           IF DTNUML > 0
               MOVE DTNUMI TO CUST-NUMBER
           END-IF
           PERFORM 2500-MERGE-INPUT
           IF CUST-NUMBER NOT NUMERIC
               PERFORM 4300-RETURN-ALL-FIELDS
               MOVE DFHUNINT TO DTNUMA
               MOVE -1 TO DTNUML
               MOVE 'A customer number is six digits.' TO DTMSGO
               PERFORM 4000-SEND-DATAONLY
           ELSE
               PERFORM 2600-VALIDATE
               IF VAL-ERROR-COUNT > 0
                   PERFORM 2700-SHOW-ERRORS
               ELSE
                   PERFORM 2800-VALUES-TO-RECORD
                   PERFORM 4400-TODAY
                   MOVE WS-TODAY TO CUST-LAST-UPDATE
                   MOVE 0 TO CUST-BALANCE CUST-UPDATE-COUNT
                   EXEC CICS WRITE DATASET('CUSTMAST')
                             FROM(CUSTOMER-RECORD) RIDFLD(CUST-NUMBER)
                   END-EXEC
                   MOVE 'ADD' TO AU-ACTION
                   PERFORM 8500-AUDIT
                   MOVE LOW-VALUES TO CSDETLO
                   PERFORM 3300-OPEN-DATA-FIELDS
                   MOVE DFHDFT   TO DTMSGC
                   MOVE DFHBMUNN TO DTNUMA
                   MOVE SPACES TO DTMSGO
                   STRING 'Customer ' CUST-NUMBER ' added.'
                       DELIMITED BY SIZE INTO DTMSGO
                   MOVE -1 TO DTNUML
                   PERFORM 4200-HEADER
                   EXEC CICS SEND MAP('CSDETL') MAPSET('CSMAPS')
                             DATAONLY ERASEAUP CURSOR
                   END-EXEC
               END-IF
           END-IF.

      * THE RECORD'S VALUES WITH WHAT WAS TYPED OVER THEM: A FIELD
      * ERASED TO ITS END (F = X'80') BECOMES BLANK.
       2500-MERGE-INPUT.
           MOVE CUST-NAME         TO VAL-NAME
           MOVE CUST-STREET       TO VAL-STREET
           MOVE CUST-CITY         TO VAL-CITY
           MOVE CUST-STATE        TO VAL-STATE
           MOVE CUST-ZIP          TO VAL-ZIP
           MOVE CUST-PHONE        TO VAL-PHONE
           MOVE CUST-CREDIT-LIMIT TO VAL-CREDIT-LIMIT
           IF DTNAMEL > 0
               MOVE DTNAMEI TO VAL-NAME
           ELSE IF DTNAMEF = DFHBMEOF
               MOVE SPACES TO VAL-NAME
           END-IF END-IF
           IF DTSTRTL > 0
               MOVE DTSTRTI TO VAL-STREET
           ELSE IF DTSTRTF = DFHBMEOF
               MOVE SPACES TO VAL-STREET
           END-IF END-IF
           IF DTCITYL > 0
               MOVE DTCITYI TO VAL-CITY
           ELSE IF DTCITYF = DFHBMEOF
               MOVE SPACES TO VAL-CITY
           END-IF END-IF
           IF DTSTATL > 0
               MOVE DTSTATI TO VAL-STATE
           ELSE IF DTSTATF = DFHBMEOF
               MOVE SPACES TO VAL-STATE
           END-IF END-IF
           IF DTZIPL > 0
               MOVE DTZIPI TO VAL-ZIP
           ELSE IF DTZIPF = DFHBMEOF
               MOVE SPACES TO VAL-ZIP
           END-IF END-IF
           IF DTAREAL > 0
               MOVE DTAREAI TO VAL-AREA-CODE
           ELSE IF DTAREAF = DFHBMEOF
               MOVE SPACES TO VAL-AREA-CODE
           END-IF END-IF
           IF DTEXCHL > 0
               MOVE DTEXCHI TO VAL-EXCHANGE
           ELSE IF DTEXCHF = DFHBMEOF
               MOVE SPACES TO VAL-EXCHANGE
           END-IF END-IF
           IF DTLINEL > 0
               MOVE DTLINEI TO VAL-LINE
           ELSE IF DTLINEF = DFHBMEOF
               MOVE SPACES TO VAL-LINE
           END-IF END-IF
      * THE LIMIT WAS SENT EDITED (ZZZZZZ9): ITS LEADING BLANKS COME
      * BACK WITH IT.
           IF DTLIMTL > 0
               INSPECT DTLIMTI REPLACING LEADING SPACES BY ZEROS
               MOVE DTLIMTI TO VAL-CREDIT-LIMIT-X
           ELSE IF DTLIMTF = DFHBMEOF
               MOVE ZERO TO VAL-CREDIT-LIMIT
           END-IF END-IF.

       2600-VALIDATE.
           EXEC CICS LINK PROGRAM('CUSTVAL')
                     COMMAREA(WS-VALIDATION-AREA)
                     LENGTH(LENGTH OF WS-VALIDATION-AREA)
           END-EXEC.

      * EVERY FIELD COMES BACK NEXT TIME (MDT ON), THOSE IN ERROR
      * BRIGHT, THE CURSOR ON THE FIRST OF THEM.
       2700-SHOW-ERRORS.
           PERFORM 4300-RETURN-ALL-FIELDS
           IF VAL-FIELD-IN-ERROR(1)
               MOVE DFHUNIMD TO DTNAMEA
               MOVE DFHREVRS TO DTNAMEH
           END-IF
           IF VAL-FIELD-IN-ERROR(2)
               MOVE DFHUNIMD TO DTSTRTA
               MOVE DFHREVRS TO DTSTRTH
           END-IF
           IF VAL-FIELD-IN-ERROR(3)
               MOVE DFHUNIMD TO DTCITYA
               MOVE DFHREVRS TO DTCITYH
           END-IF
           IF VAL-FIELD-IN-ERROR(4)
               MOVE DFHUNIMD TO DTSTATA
               MOVE DFHREVRS TO DTSTATH
           END-IF
           IF VAL-FIELD-IN-ERROR(5)
               MOVE DFHUNIMD TO DTZIPA
               MOVE DFHREVRS TO DTZIPH
           END-IF
           IF VAL-FIELD-IN-ERROR(6)
               MOVE DFHUNIMD TO DTAREAA DTEXCHA DTLINEA
               MOVE DFHREVRS TO DTAREAH DTEXCHH DTLINEH
           END-IF
           IF VAL-FIELD-IN-ERROR(7)
               MOVE DFHUNINT TO DTLIMTA
               MOVE DFHREVRS TO DTLIMTH
           END-IF
           EVALUATE VAL-FIRST-ERROR
               WHEN 1 MOVE -1 TO DTNAMEL
               WHEN 2 MOVE -1 TO DTSTRTL
               WHEN 3 MOVE -1 TO DTCITYL
               WHEN 4 MOVE -1 TO DTSTATL
               WHEN 5 MOVE -1 TO DTZIPL
               WHEN 6 MOVE -1 TO DTAREAL
               WHEN OTHER MOVE -1 TO DTLIMTL
           END-EVALUATE
           MOVE VAL-MESSAGE TO DTMSGO
           PERFORM 4000-SEND-DATAONLY.

       2800-VALUES-TO-RECORD.
           MOVE VAL-NAME          TO CUST-NAME
           MOVE VAL-STREET        TO CUST-STREET
           MOVE VAL-CITY          TO CUST-CITY
           MOVE VAL-STATE         TO CUST-STATE
           MOVE VAL-ZIP           TO CUST-ZIP
           MOVE VAL-PHONE         TO CUST-PHONE
           MOVE VAL-CREDIT-LIMIT  TO CUST-CREDIT-LIMIT.

       3000-UPDATE-CUSTOMER.
           MOVE CA-OLD-RECORD TO CUSTOMER-RECORD
           PERFORM 2500-MERGE-INPUT
           PERFORM 2600-VALIDATE
           IF VAL-ERROR-COUNT > 0
               PERFORM 2700-SHOW-ERRORS
           ELSE
               EXEC CICS READ UPDATE DATASET('CUSTMAST')
                         INTO(WS-CURRENT-RECORD) RIDFLD(CA-CUST-NUMBER)
               END-EXEC
               IF WS-CURRENT-RECORD NOT = CA-OLD-RECORD
                   EXEC CICS UNLOCK DATASET('CUSTMAST') END-EXEC
                   MOVE WS-CURRENT-RECORD TO CA-OLD-RECORD
                                             CUSTOMER-RECORD
                   MOVE LOW-VALUES TO CSDETLO
                   MOVE 'Changed meanwhile: here it is now; type your ch
      -                 'anges again.' TO DTMSGO
               ELSE
                   PERFORM 2800-VALUES-TO-RECORD
                   PERFORM 4400-TODAY
                   MOVE WS-TODAY TO CUST-LAST-UPDATE
                   ADD 1 TO CUST-UPDATE-COUNT
                   EXEC CICS REWRITE DATASET('CUSTMAST')
                             FROM(CUSTOMER-RECORD)
                   END-EXEC
                   MOVE 'UPDATE' TO AU-ACTION
                   PERFORM 8500-AUDIT
                   MOVE CUSTOMER-RECORD TO CA-OLD-RECORD
                   MOVE LOW-VALUES TO CSDETLO
                   MOVE SPACES TO DTMSGO
                   STRING 'Customer ' CUST-NUMBER ' updated.'
                       DELIMITED BY SIZE INTO DTMSGO
               END-IF
               PERFORM 3100-RECORD-TO-MAP
               PERFORM 3300-OPEN-DATA-FIELDS
               MOVE DFHDFT   TO DTMSGC
               MOVE DFHBMASB TO DTNUMA
               MOVE -1 TO DTNAMEL
               PERFORM 4200-HEADER
               EXEC CICS SEND MAP('CSDETL') MAPSET('CSMAPS') DATAONLY
                         FRSET CURSOR
               END-EXEC
           END-IF.

       4000-SEND-DATAONLY.
           PERFORM 4200-HEADER
           EXEC CICS SEND MAP('CSDETL') MAPSET('CSMAPS') DATAONLY
                     CURSOR ALARM
           END-EXEC.

       4200-HEADER.
           PERFORM 9000-FORMAT-DATE-TIME
           MOVE WS-HDR-DATE TO DTDATEO
           MOVE WS-HDR-TIME TO DTTIMEO.

       4300-RETURN-ALL-FIELDS.
           MOVE DFHBMFSE TO DTNAMEA DTSTRTA DTCITYA DTSTATA DTZIPA
                            DTAREAA DTEXCHA DTLINEA
           MOVE DFHUNNUM TO DTLIMTA
           PERFORM 3400-DEFAULT-HIGHLIGHTS
           MOVE DFHRED   TO DTMSGC
           IF CA-ADD
               MOVE DFHUNNUM TO DTNUMA
           END-IF.

       4400-TODAY.
           EXEC CICS ASKTIME ABSTIME(WS-ABSTIME) END-EXEC
           EXEC CICS FORMATTIME ABSTIME(WS-ABSTIME) YYYYMMDD(WS-TODAY)
           END-EXEC.

       5000-DELETE-CUSTOMER.
           IF NOT CA-CONFIRM
               GO TO 7000-INVALID-KEY
           END-IF
           EXEC CICS READ UPDATE DATASET('CUSTMAST')
                     INTO(CUSTOMER-RECORD) RIDFLD(CA-CUST-NUMBER)
           END-EXEC
           EXEC CICS DELETE DATASET('CUSTMAST') END-EXEC
           MOVE 'DELETE' TO AU-ACTION
           PERFORM 8500-AUDIT
           MOVE SPACES TO CA-MESSAGE
           STRING 'Customer ' CA-CUST-NUMBER ' deleted.'
               DELIMITED BY SIZE INTO CA-MESSAGE
           GO TO 8200-TO-MENU.

       5100-CONFIRM-MESSAGE.
           MOVE 'Press PF5 to delete this customer, or PF3 to keep it.'
             TO DTMSGO.

       6000-NOTHING-TYPED.
           MOVE LOW-VALUES TO CSDETLO
           EVALUATE TRUE
               WHEN CA-CONFIRM
                   PERFORM 5100-CONFIRM-MESSAGE
                   MOVE -1 TO DTNUML
               WHEN CA-ADD
                   MOVE 'Type the new customer and press Enter.'
                     TO DTMSGO
                   MOVE -1 TO DTNUML
               WHEN OTHER
                   MOVE 'No changes were made.' TO DTMSGO
                   MOVE -1 TO DTNAMEL
           END-EVALUATE
           PERFORM 4000-SEND-DATAONLY
           GO TO 9900-RETURN.

       6100-NOT-ON-FILE.
           MOVE SPACES TO CA-MESSAGE
           STRING 'Customer ' CA-CUST-NUMBER ' is not on file.'
               DELIMITED BY SIZE INTO CA-MESSAGE
           GO TO 8200-TO-MENU.

       6200-ALREADY-ON-FILE.
           PERFORM 4300-RETURN-ALL-FIELDS
           MOVE DFHUNINT TO DTNUMA
           MOVE DFHREVRS TO DTNUMH
           MOVE -1 TO DTNUML
           MOVE SPACES TO DTMSGO
           STRING 'Customer ' CUST-NUMBER ' is already on file.'
               DELIMITED BY SIZE INTO DTMSGO
           PERFORM 4000-SEND-DATAONLY
           GO TO 9900-RETURN.

       6900-FILE-ERROR.
           EXEC CICS ABEND ABCODE('CUER') END-EXEC.

       7000-INVALID-KEY.
           MOVE LOW-VALUES TO CSDETLO
           MOVE 'That key is not active on this screen.' TO DTMSGO
           IF CA-CONFIRM
               MOVE -1 TO DTNUML
           ELSE
               MOVE -1 TO DTNAMEL
           END-IF
           PERFORM 4000-SEND-DATAONLY
           GO TO 9900-RETURN.

       COPY CUSTEND.

       8100-BACK-TO-MENU.
           MOVE SPACES TO CA-MESSAGE.
       8200-TO-MENU.
           MOVE 'CUSTMNT' TO CA-FROM-PROGRAM
           EXEC CICS XCTL PROGRAM('CUSTMENU') COMMAREA(WS-COMMAREA)
           END-EXEC.

      * ONE LINE ON THE AUDIT QUEUE FOR EACH CHANGE OF THE FILE.
       8500-AUDIT.
           EXEC CICS ASSIGN USERID(AU-USERID) END-EXEC
           PERFORM 9000-FORMAT-DATE-TIME
           MOVE WS-HDR-TIME TO AU-TIME
           MOVE CUST-NUMBER TO AU-NUMBER
           EXEC CICS WRITEQ TD QUEUE('CAUD') FROM(WS-AUDIT-RECORD)
           END-EXEC.

       COPY CUSTFMT.

       COPY CUSTHDR.

       9900-RETURN.
           MOVE 'CUSTMNT' TO CA-FROM-PROGRAM
           EXEC CICS RETURN TRANSID('CM03') COMMAREA(WS-COMMAREA)
           END-EXEC.
