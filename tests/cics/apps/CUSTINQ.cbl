       IDENTIFICATION DIVISION.
       PROGRAM-ID. CUSTINQ.
      *****************************************************************
      * CUSTOMER MAINTENANCE - INQUIRY BY NUMBER       TRANSID CM01   *
      *                                                               *
      * SHOWS ONE CUSTOMER.  THE NUMBER COMES FROM THE MENU OR THE    *
      * BROWSE LIST, OR IS TYPED ON THE SCREEN.  ENTER SHOWS THE      *
      * CUSTOMER TYPED, PF3 GOES BACK TO THE MENU, CLEAR ENDS.        *
      * EVERY COMMAND CHECKS ITS OWN RESPONSE (RESP).                 *
      *****************************************************************
       ENVIRONMENT DIVISION.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       COPY CUSTWORK.
       01  WS-RESP                     PIC S9(8) COMP.
       01  WS-TERMINAL-INPUT           PIC X(80).
       01  WS-INPUT-LENGTH             PIC S9(4) COMP.
       01  WS-INPUT-TRANSID            PIC X(4).
       01  WS-INPUT-NUMBER             PIC X(6).
       COPY CUSTREC.
       COPY CSMAPS.
       COPY DFHAID.
       COPY DFHBMSCA.
       LINKAGE SECTION.
       01  DFHCOMMAREA                 PIC X(215).

       PROCEDURE DIVISION.
       0000-MAIN.
           IF EIBCALEN = 0
               INITIALIZE WS-COMMAREA
               MOVE '1' TO CA-FUNCTION
           ELSE
               MOVE DFHCOMMAREA TO WS-COMMAREA
           END-IF
           EVALUATE TRUE
               WHEN EIBCALEN = 0
                   PERFORM 0500-TERMINAL-INPUT
                   PERFORM 1000-FIRST-DISPLAY
               WHEN CA-FROM-PROGRAM NOT = 'CUSTINQ'
                   PERFORM 1000-FIRST-DISPLAY
               WHEN EIBAID = DFHCLEAR
                   GO TO 8000-END-SESSION
               WHEN EIBAID = DFHPF3
                   GO TO 8100-BACK-TO-MENU
               WHEN EIBAID = DFHENTER
                   PERFORM 2000-INQUIRE
               WHEN OTHER
                   MOVE LOW-VALUES TO CSDETLO
                   MOVE 'That key is not active on this screen.'
                     TO DTMSGO
                   PERFORM 4000-SEND-DATAONLY
           END-EVALUATE
           MOVE 'CUSTINQ' TO CA-FROM-PROGRAM
           EXEC CICS RETURN TRANSID('CM01') COMMAREA(WS-COMMAREA)
           END-EXEC.

      * STARTED FROM A CLEAR SCREEN: "CM01 NNNNNN" SHOWS THAT CUSTOMER.
       0500-TERMINAL-INPUT.
           MOVE SPACES TO WS-TERMINAL-INPUT
           MOVE LENGTH OF WS-TERMINAL-INPUT TO WS-INPUT-LENGTH
           EXEC CICS RECEIVE INTO(WS-TERMINAL-INPUT)
                     LENGTH(WS-INPUT-LENGTH) RESP(WS-RESP)
           END-EXEC
           IF WS-RESP = DFHRESP(NORMAL) OR DFHRESP(LENGERR)
               UNSTRING WS-TERMINAL-INPUT DELIMITED BY ALL SPACE
                   INTO WS-INPUT-TRANSID WS-INPUT-NUMBER
               END-UNSTRING
               MOVE WS-INPUT-NUMBER TO CA-CUST-NUMBER
           END-IF.

       1000-FIRST-DISPLAY.
           MOVE LOW-VALUES TO CSDETLO
           PERFORM 3200-PROTECT-DATA-FIELDS
           IF CA-CUST-NUMBER = SPACES OR LOW-VALUES
               MOVE 'Type a customer number and press Enter.'
                 TO DTMSGO
           ELSE
               MOVE CA-CUST-NUMBER TO CUST-NUMBER
               PERFORM 2100-READ-CUSTOMER
           END-IF
           PERFORM 4100-SEND-ERASE.

       2000-INQUIRE.
           EXEC CICS RECEIVE MAP('CSDETL') MAPSET('CSMAPS')
                     RESP(WS-RESP)
           END-EXEC
           IF WS-RESP = DFHRESP(MAPFAIL) OR DTNUML = 0
               MOVE LOW-VALUES TO CSDETLO
               MOVE 'Type a customer number and press Enter.'
                 TO DTMSGO
               MOVE DFHUNINT TO DTNUMA
               PERFORM 4000-SEND-DATAONLY
           ELSE
               MOVE DTNUMI TO CUST-NUMBER
               MOVE LOW-VALUES TO CSDETLO
               PERFORM 2100-READ-CUSTOMER
               IF WS-RESP = DFHRESP(NORMAL)
                   PERFORM 4000-SEND-DATAONLY
               ELSE
                   PERFORM 3200-PROTECT-DATA-FIELDS
                   PERFORM 4100-SEND-ERASE
               END-IF
           END-IF.

       2100-READ-CUSTOMER.
           EXEC CICS READ DATASET('CUSTMAST') INTO(CUSTOMER-RECORD)
                     RIDFLD(CUST-NUMBER) RESP(WS-RESP)
           END-EXEC
           EVALUATE WS-RESP
               WHEN DFHRESP(NORMAL)
                   PERFORM 3100-RECORD-TO-MAP
                   MOVE CUST-NUMBER TO CA-CUST-NUMBER
                   MOVE DFHUNNUM TO DTNUMA
                   MOVE SPACES   TO DTMSGO
               WHEN DFHRESP(NOTFND)
                   MOVE CUST-NUMBER TO DTNUMO
                   MOVE SPACES TO DTMSGO
                   STRING 'Customer ' CUST-NUMBER ' is not on file.'
                       DELIMITED BY SIZE INTO DTMSGO
                   MOVE DFHUNINT TO DTNUMA
               WHEN OTHER
                   MOVE 'The customer file cannot be read now.'
                     TO DTMSGO
           END-EVALUATE.

       4000-SEND-DATAONLY.
           PERFORM 4200-HEADER
           MOVE -1 TO DTNUML
           EXEC CICS SEND MAP('CSDETL') MAPSET('CSMAPS') DATAONLY
                     CURSOR
           END-EXEC.

       4100-SEND-ERASE.
           PERFORM 4200-HEADER
           MOVE 'CUSTINQ' TO DTPGMO
           MOVE 'CUSTOMER INQUIRY' TO DTTITLO
           MOVE 'Enter=Inquire  PF3=Menu  CLEAR=Exit' TO DTKEYSO
           EXEC CICS SEND MAP('CSDETL') MAPSET('CSMAPS') ERASE
           END-EXEC.

       4200-HEADER.
           PERFORM 9000-FORMAT-DATE-TIME
           MOVE WS-HDR-DATE TO DTDATEO
           MOVE WS-HDR-TIME TO DTTIMEO.

       COPY CUSTEND.

       8100-BACK-TO-MENU.
           MOVE 'CUSTINQ' TO CA-FROM-PROGRAM
           MOVE SPACES    TO CA-MESSAGE
           EXEC CICS XCTL PROGRAM('CUSTMENU') COMMAREA(WS-COMMAREA)
           END-EXEC.

       COPY CUSTFMT.

       COPY CUSTHDR.
