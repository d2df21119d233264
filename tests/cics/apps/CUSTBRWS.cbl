       IDENTIFICATION DIVISION.
       PROGRAM-ID. CUSTBRWS.
      *****************************************************************
      * CUSTOMER MAINTENANCE - BROWSE LIST             TRANSID CM02   *
      *                                                               *
      * TEN CUSTOMERS A PAGE IN NUMBER ORDER.  PF8 PAGES FORWARD      *
      * (READNEXT FROM THE LAST NUMBER SHOWN), PF7 BACK (READPREV     *
      * FROM THE FIRST).  THE NUMBERS OF EACH PAGE SHOWN ARE KEPT IN  *
      * A TEMPORARY STORAGE QUEUE, ONE ITEM A PAGE, SO THAT ENTER     *
      * WITH THE CURSOR ON A LINE SHOWS THAT CUSTOMER (XCTL CUSTINQ): *
      * THE MAP HAS CURSLOC=YES, SO THE LINE'S FLAG BYTE SAYS SO.     *
      * A NUMBER TYPED IN "START AT" STARTS THE LIST THERE; A NAME,   *
      * OR ITS FIRST LETTERS, LISTS BY NAME THROUGH THE PATH CUSTNAME *
      * (AN ALTERNATE INDEX THAT ALLOWS DUPLICATES), EACH PAGE'S      *
      * STARTING NAME KEPT IN THE QUEUE FOR PF7.                      *
      *****************************************************************
       ENVIRONMENT DIVISION.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       COPY CUSTWORK.
       01  WS-RESP                     PIC S9(8) COMP.
       01  WS-QUEUE-NAME.
           05  FILLER                  PIC X(4) VALUE 'CUSB'.
           05  WS-QUEUE-TERMID         PIC X(4).
       01  WS-PAGE-KEYS.
           05  WS-PAGE-KEY             PIC X(6) OCCURS 10 TIMES.
           05  WS-PAGE-START-NAME      PIC X(25).
           05  WS-PAGE-START-SKIP      PIC S9(4) COMP.
       01  WS-NAME-KEY                 PIC X(25).
       01  WS-NAME-LENGTH              PIC S9(4) COMP.
       01  WS-NAME-SKIP                PIC S9(4) COMP.
       01  WS-ITEM                     PIC S9(4) COMP.
       01  WS-BROWSE-KEY               PIC X(6).
       01  WS-SKIP-KEY                 PIC X(6).
       01  WS-LINE-COUNT               PIC S9(4) COMP.
       01  WS-SUB                      PIC S9(4) COMP.
       01  WS-SELECTED                 PIC S9(4) COMP.
       01  WS-END-OF-FILE              PIC X.
           88  WS-AT-END-OF-FILE               VALUE 'Y'.
       01  WS-READ-DONE                PIC X.
       01  WS-LIST-LINE.
           05  FILLER                  PIC X      VALUE SPACE.
           05  LL-NUMBER               PIC X(6).
           05  FILLER                  PIC X(2)   VALUE SPACES.
           05  LL-NAME                 PIC X(25).
           05  FILLER                  PIC X(2)   VALUE SPACES.
           05  LL-CITY                 PIC X(15).
           05  FILLER                  PIC X(2)   VALUE SPACES.
           05  LL-STATE                PIC X(2).
           05  FILLER                  PIC X(2)   VALUE SPACES.
           05  LL-BALANCE              PIC -Z,ZZZ,ZZ9.99.
           05  FILLER                  PIC X(9)   VALUE SPACES.
       COPY CUSTREC.
       COPY CSMAPS.
       COPY DFHAID.
       COPY DFHBMSCA.
       LINKAGE SECTION.
       01  DFHCOMMAREA                 PIC X(215).

       PROCEDURE DIVISION.
       0000-MAIN.
           MOVE EIBTRMID TO WS-QUEUE-TERMID
           IF EIBCALEN = 0
               INITIALIZE WS-COMMAREA
               MOVE '2' TO CA-FUNCTION
           ELSE
               MOVE DFHCOMMAREA TO WS-COMMAREA
           END-IF
           EVALUATE TRUE
               WHEN EIBCALEN = 0
               WHEN CA-FROM-PROGRAM NOT = 'CUSTBRWS'
                   MOVE CA-CUST-NUMBER TO WS-BROWSE-KEY
                   PERFORM 1000-FIRST-PAGE
               WHEN EIBAID = DFHCLEAR
                   PERFORM 7000-DELETE-QUEUE
                   GO TO 8000-END-SESSION
               WHEN EIBAID = DFHPF3
                   PERFORM 7000-DELETE-QUEUE
                   GO TO 8100-BACK-TO-MENU
               WHEN EIBAID = DFHPF8 AND CA-BY-NAME
                   PERFORM 3500-NEXT-NAME-PAGE
               WHEN EIBAID = DFHPF7 AND CA-BY-NAME
                   PERFORM 4500-PREVIOUS-NAME-PAGE
               WHEN EIBAID = DFHPF8
                   PERFORM 3000-NEXT-PAGE
               WHEN EIBAID = DFHPF7
                   PERFORM 4000-PREVIOUS-PAGE
               WHEN EIBAID = DFHENTER
                   PERFORM 2000-ENTER
               WHEN OTHER
                   MOVE 'That key is not active on this screen.'
                     TO CA-MESSAGE
                   PERFORM 6100-SEND-MESSAGE
           END-EVALUATE
           MOVE 'CUSTBRWS' TO CA-FROM-PROGRAM
           EXEC CICS RETURN TRANSID('CM02') COMMAREA(WS-COMMAREA)
           END-EXEC.

      * THE FIRST PAGE FROM WS-BROWSE-KEY ON, WITH THE QUEUE EMPTIED.
       1000-FIRST-PAGE.
           PERFORM 7000-DELETE-QUEUE
           MOVE 'K' TO CA-BROWSE-BY
           IF WS-BROWSE-KEY = SPACES
               MOVE LOW-VALUES TO WS-BROWSE-KEY
           END-IF
           MOVE HIGH-VALUES TO WS-SKIP-KEY
           PERFORM 5000-READ-FORWARD
           MOVE 1 TO CA-PAGE-NUMBER
           IF WS-LINE-COUNT = 0
               MOVE 'No customers from that number on.' TO CA-MESSAGE
           ELSE
               MOVE SPACES TO CA-MESSAGE
           END-IF
           PERFORM 6000-SEND-PAGE.

       2000-ENTER.
           EXEC CICS RECEIVE MAP('CSLIST') MAPSET('CSMAPS')
                     RESP(WS-RESP)
           END-EXEC
           IF WS-RESP = DFHRESP(NORMAL) AND LSSTRTL > 0
               MOVE LSSTRTI TO WS-BROWSE-KEY
               PERFORM 1000-FIRST-PAGE
           ELSE IF WS-RESP = DFHRESP(NORMAL) AND LSNAMEL > 0
               PERFORM 1500-FIRST-NAME-PAGE
           ELSE
               PERFORM 2100-SELECT-LINE
           END-IF END-IF.

      * THE NAMES FROM THOSE THAT BEGIN WITH WHAT WAS TYPED ON.
       1500-FIRST-NAME-PAGE.
           PERFORM 7000-DELETE-QUEUE
           MOVE 'N' TO CA-BROWSE-BY
           MOVE LSNAMEI TO WS-NAME-KEY
           MOVE LSNAMEL TO WS-NAME-LENGTH
           MOVE 0 TO WS-NAME-SKIP
           PERFORM 5500-READ-BY-NAME
           MOVE 1 TO CA-PAGE-NUMBER
           IF WS-LINE-COUNT = 0
               MOVE 'No customers from that name on.' TO CA-MESSAGE
           ELSE
               MOVE SPACES TO CA-MESSAGE
           END-IF
           PERFORM 6000-SEND-PAGE.

      * THE LINE WITH THE CURSOR IN IT HAS THE CURSOR FLAG (DFHCURSR).
       2100-SELECT-LINE.
           MOVE 0 TO WS-SELECTED
           IF WS-RESP = DFHRESP(NORMAL)
               PERFORM VARYING WS-SUB FROM 1 BY 1
                       UNTIL WS-SUB > CA-LINES-SHOWN OR WS-SELECTED > 0
                   MOVE LSLINEF(WS-SUB) TO DFHBMFLG
                   IF DFHCURSR
                       MOVE WS-SUB TO WS-SELECTED
                   END-IF
               END-PERFORM
           END-IF
           MOVE WS-SELECTED TO WS-SUB
           IF WS-SUB = 0
               MOVE 'Move the cursor to a customer, then press Enter.'
                 TO CA-MESSAGE
               PERFORM 6100-SEND-MESSAGE
           ELSE
               MOVE CA-PAGE-NUMBER TO WS-ITEM
               EXEC CICS READQ TS QUEUE(WS-QUEUE-NAME)
                         INTO(WS-PAGE-KEYS) ITEM(WS-ITEM)
                         RESP(WS-RESP)
               END-EXEC
               IF WS-RESP NOT = DFHRESP(NORMAL)
                   MOVE 'The list is lost; press PF3 and start again.'
                     TO CA-MESSAGE
                   PERFORM 6100-SEND-MESSAGE
               ELSE
                   PERFORM 7000-DELETE-QUEUE
                   MOVE WS-PAGE-KEY(WS-SUB) TO CA-CUST-NUMBER
                   MOVE '1'        TO CA-FUNCTION
                   MOVE 'CUSTBRWS' TO CA-FROM-PROGRAM
                   MOVE SPACES     TO CA-MESSAGE
                   EXEC CICS XCTL PROGRAM('CUSTINQ')
                             COMMAREA(WS-COMMAREA)
                   END-EXEC
               END-IF
           END-IF.

       3000-NEXT-PAGE.
           IF CA-AT-END
               MOVE 'You are at the last page.' TO CA-MESSAGE
               PERFORM 6100-SEND-MESSAGE
           ELSE
               MOVE CA-LAST-KEY TO WS-BROWSE-KEY WS-SKIP-KEY
               PERFORM 5000-READ-FORWARD
               ADD 1 TO CA-PAGE-NUMBER
               MOVE SPACES TO CA-MESSAGE
               PERFORM 6000-SEND-PAGE
           END-IF.

      * ON FROM THE LAST NAME SHOWN, PAST THE CUSTOMERS OF THAT NAME
      * ALREADY SHOWN.
       3500-NEXT-NAME-PAGE.
           IF CA-AT-END
               MOVE 'You are at the last page.' TO CA-MESSAGE
               PERFORM 6100-SEND-MESSAGE
           ELSE
               MOVE CA-LAST-NAME       TO WS-NAME-KEY
               MOVE CA-LAST-NAME-COUNT TO WS-NAME-SKIP
               MOVE 0 TO WS-NAME-LENGTH
               PERFORM 5500-READ-BY-NAME
               ADD 1 TO CA-PAGE-NUMBER
               MOVE SPACES TO CA-MESSAGE
               PERFORM 6000-SEND-PAGE
           END-IF.

      * THE PAGE BEFORE STARTS WHERE ITS QUEUE ITEM SAYS.
       4500-PREVIOUS-NAME-PAGE.
           IF CA-PAGE-NUMBER NOT > 1
               MOVE 'You are at the first page.' TO CA-MESSAGE
               PERFORM 6100-SEND-MESSAGE
           ELSE
               SUBTRACT 1 FROM CA-PAGE-NUMBER GIVING WS-ITEM
               EXEC CICS READQ TS QUEUE(WS-QUEUE-NAME)
                         INTO(WS-PAGE-KEYS) ITEM(WS-ITEM)
               END-EXEC
               MOVE WS-PAGE-START-NAME TO WS-NAME-KEY
               MOVE WS-PAGE-START-SKIP TO WS-NAME-SKIP
               MOVE 0 TO WS-NAME-LENGTH
               PERFORM 5500-READ-BY-NAME
               SUBTRACT 1 FROM CA-PAGE-NUMBER
               MOVE SPACES TO CA-MESSAGE
               PERFORM 6000-SEND-PAGE
           END-IF.

      * BACK FROM THE FIRST NUMBER SHOWN: READPREV GIVES THAT CUSTOMER
      * FIRST, THEN THE ONES BEFORE IT, WHICH FILL THE PAGE FROM ITS
      * LAST LINE UP.  FEWER THAN TEN BEFORE IT: THE FIRST PAGE AGAIN.
       4000-PREVIOUS-PAGE.
           IF CA-PAGE-NUMBER NOT > 1
               MOVE 'You are at the first page.' TO CA-MESSAGE
               PERFORM 6100-SEND-MESSAGE
           ELSE
               MOVE LOW-VALUES TO CSLISTO
               MOVE SPACES TO WS-PAGE-KEYS
               MOVE 'N' TO WS-END-OF-FILE
               MOVE 11 TO WS-SUB
               MOVE CA-FIRST-KEY TO WS-BROWSE-KEY
               EXEC CICS STARTBR DATASET('CUSTMAST')
                         RIDFLD(WS-BROWSE-KEY) GTEQ RESP(WS-RESP)
               END-EXEC
               PERFORM UNTIL WS-SUB = 1 OR WS-AT-END-OF-FILE
                   EXEC CICS READPREV DATASET('CUSTMAST')
                             INTO(CUSTOMER-RECORD)
                             RIDFLD(WS-BROWSE-KEY) RESP(WS-RESP)
                   END-EXEC
                   IF WS-RESP NOT = DFHRESP(NORMAL)
                       MOVE 'Y' TO WS-END-OF-FILE
                   ELSE
                       IF CUST-NUMBER < CA-FIRST-KEY
                           SUBTRACT 1 FROM WS-SUB
                           PERFORM 5100-FORMAT-LINE
                       END-IF
                   END-IF
               END-PERFORM
               EXEC CICS ENDBR DATASET('CUSTMAST') END-EXEC
               IF WS-SUB > 1
                   MOVE LOW-VALUES TO WS-BROWSE-KEY
                   PERFORM 1000-FIRST-PAGE
               ELSE
                   MOVE 10  TO WS-LINE-COUNT
                   MOVE 'N' TO CA-END-SWITCH
                   SUBTRACT 1 FROM CA-PAGE-NUMBER
                   MOVE SPACES TO CA-MESSAGE
                   PERFORM 6000-SEND-PAGE
               END-IF
           END-IF.

      * UP TO TEN CUSTOMERS FROM WS-BROWSE-KEY ON (LEAVING OUT
      * WS-SKIP-KEY), THEN ONE MORE READ TO KNOW WHETHER ANY FOLLOW.
       5000-READ-FORWARD.
           MOVE LOW-VALUES TO CSLISTO
           MOVE SPACES TO WS-PAGE-KEYS
           MOVE 0 TO WS-LINE-COUNT WS-SUB
           MOVE 'N' TO WS-END-OF-FILE
           EXEC CICS STARTBR DATASET('CUSTMAST') RIDFLD(WS-BROWSE-KEY)
                     GTEQ RESP(WS-RESP)
           END-EXEC
           IF WS-RESP NOT = DFHRESP(NORMAL)
               MOVE 'Y' TO WS-END-OF-FILE
           ELSE
               PERFORM UNTIL WS-LINE-COUNT = 10 OR WS-AT-END-OF-FILE
                   PERFORM 5200-READ-NEXT
                   IF NOT WS-AT-END-OF-FILE
                       ADD 1 TO WS-LINE-COUNT
                       MOVE WS-LINE-COUNT TO WS-SUB
                       PERFORM 5100-FORMAT-LINE
                   END-IF
               END-PERFORM
               IF NOT WS-AT-END-OF-FILE
                   PERFORM 5200-READ-NEXT
               END-IF
               EXEC CICS ENDBR DATASET('CUSTMAST') END-EXEC
           END-IF
           MOVE WS-END-OF-FILE TO CA-END-SWITCH.

      * UP TO TEN CUSTOMERS IN NAME ORDER FROM WS-NAME-KEY (ITS FIRST
      * WS-NAME-LENGTH CHARACTERS, OR ALL), LEAVING OUT THE FIRST
      * WS-NAME-SKIP CUSTOMERS OF THAT VERY NAME; CA-LAST-NAME AND ITS
      * COUNT SAY WHERE THE NEXT PAGE GOES ON.
       5500-READ-BY-NAME.
           MOVE LOW-VALUES TO CSLISTO
           MOVE SPACES TO WS-PAGE-KEYS
           MOVE WS-NAME-KEY  TO WS-PAGE-START-NAME CA-LAST-NAME
           MOVE WS-NAME-SKIP TO WS-PAGE-START-SKIP CA-LAST-NAME-COUNT
           MOVE 0 TO WS-LINE-COUNT
           MOVE 'N' TO WS-END-OF-FILE
           IF WS-NAME-LENGTH > 0
               EXEC CICS STARTBR DATASET('CUSTNAME')
                         RIDFLD(WS-NAME-KEY) KEYLENGTH(WS-NAME-LENGTH)
                         GENERIC GTEQ RESP(WS-RESP)
               END-EXEC
           ELSE
               EXEC CICS STARTBR DATASET('CUSTNAME')
                         RIDFLD(WS-NAME-KEY) GTEQ RESP(WS-RESP)
               END-EXEC
           END-IF
           IF WS-RESP NOT = DFHRESP(NORMAL)
               MOVE 'Y' TO WS-END-OF-FILE
           ELSE
               PERFORM UNTIL WS-LINE-COUNT = 10 OR WS-AT-END-OF-FILE
                   PERFORM 5600-READ-NEXT-NAME
                   IF NOT WS-AT-END-OF-FILE
                       IF WS-NAME-SKIP > 0
                          AND CUST-NAME = WS-PAGE-START-NAME
                           SUBTRACT 1 FROM WS-NAME-SKIP
                       ELSE
                           ADD 1 TO WS-LINE-COUNT
                           MOVE WS-LINE-COUNT TO WS-SUB
                           PERFORM 5100-FORMAT-LINE
                           IF CUST-NAME = CA-LAST-NAME
                               ADD 1 TO CA-LAST-NAME-COUNT
                           ELSE
                               MOVE CUST-NAME TO CA-LAST-NAME
                               MOVE 1 TO CA-LAST-NAME-COUNT
                           END-IF
                       END-IF
                   END-IF
               END-PERFORM
               IF NOT WS-AT-END-OF-FILE
                   PERFORM 5600-READ-NEXT-NAME
               END-IF
               EXEC CICS ENDBR DATASET('CUSTNAME') END-EXEC
           END-IF
           MOVE WS-END-OF-FILE TO CA-END-SWITCH.

      * DUPKEY: ANOTHER CUSTOMER OF THE SAME NAME FOLLOWS.
       5600-READ-NEXT-NAME.
           EXEC CICS READNEXT DATASET('CUSTNAME')
                     INTO(CUSTOMER-RECORD) RIDFLD(WS-NAME-KEY)
                     RESP(WS-RESP)
           END-EXEC
           IF WS-RESP NOT = DFHRESP(NORMAL)
              AND WS-RESP NOT = DFHRESP(DUPKEY)
               MOVE 'Y' TO WS-END-OF-FILE
           END-IF.

       5100-FORMAT-LINE.
           MOVE CUST-NUMBER  TO LL-NUMBER WS-PAGE-KEY(WS-SUB)
           MOVE CUST-NAME    TO LL-NAME
           MOVE CUST-CITY    TO LL-CITY
           MOVE CUST-STATE   TO LL-STATE
           MOVE CUST-BALANCE TO LL-BALANCE
           MOVE WS-LIST-LINE TO LSLINEO(WS-SUB).

       5200-READ-NEXT.
           MOVE 'N' TO WS-READ-DONE
           PERFORM UNTIL WS-READ-DONE = 'Y'
               EXEC CICS READNEXT DATASET('CUSTMAST')
                         INTO(CUSTOMER-RECORD) RIDFLD(WS-BROWSE-KEY)
                         RESP(WS-RESP)
               END-EXEC
               IF WS-RESP = DFHRESP(NORMAL)
                   IF CUST-NUMBER NOT = WS-SKIP-KEY
                       MOVE 'Y' TO WS-READ-DONE
                   END-IF
               ELSE
                   MOVE 'Y' TO WS-END-OF-FILE WS-READ-DONE
               END-IF
           END-PERFORM.

      * THE PAGE IN CSLISTO: ITS KEYS INTO THE COMMAREA AND THE QUEUE.
       6000-SEND-PAGE.
           MOVE WS-LINE-COUNT TO CA-LINES-SHOWN
           MOVE SPACES TO CA-FIRST-KEY CA-LAST-KEY
           IF WS-LINE-COUNT > 0
               MOVE WS-PAGE-KEY(1) TO CA-FIRST-KEY
               MOVE WS-PAGE-KEY(WS-LINE-COUNT) TO CA-LAST-KEY
           END-IF
           PERFORM VARYING WS-SUB FROM 1 BY 1 UNTIL WS-SUB > 10
               IF WS-SUB > WS-LINE-COUNT
                   MOVE SPACES TO LSLINEO(WS-SUB)
               END-IF
           END-PERFORM
           MOVE CA-PAGE-NUMBER TO WS-ITEM
           EXEC CICS WRITEQ TS QUEUE(WS-QUEUE-NAME) FROM(WS-PAGE-KEYS)
                     ITEM(WS-ITEM) REWRITE RESP(WS-RESP)
           END-EXEC
           IF WS-RESP = DFHRESP(ITEMERR) OR DFHRESP(QIDERR)
               EXEC CICS WRITEQ TS QUEUE(WS-QUEUE-NAME)
                         FROM(WS-PAGE-KEYS) ITEM(WS-ITEM) MAIN
               END-EXEC
           END-IF
           MOVE CA-PAGE-NUMBER TO LSPAGEO
           MOVE CA-MESSAGE TO LSMSGO
           PERFORM 6200-HEADER
           EXEC CICS SEND MAP('CSLIST') MAPSET('CSMAPS') FROM(CSLISTO)
                     ERASE
           END-EXEC.

      * ONLY THE MESSAGE: THE LIST ON THE SCREEN STAYS.
       6100-SEND-MESSAGE.
           MOVE LOW-VALUES TO CSLISTO
           MOVE CA-MESSAGE TO LSMSGO
           PERFORM 6200-HEADER
           EXEC CICS SEND MAP('CSLIST') MAPSET('CSMAPS') DATAONLY ALARM
           END-EXEC.

       6200-HEADER.
           PERFORM 9000-FORMAT-DATE-TIME
           MOVE WS-HDR-DATE TO LSDATEO
           MOVE WS-HDR-TIME TO LSTIMEO.

       7000-DELETE-QUEUE.
           EXEC CICS DELETEQ TS QUEUE(WS-QUEUE-NAME) RESP(WS-RESP)
           END-EXEC.

       COPY CUSTEND.

       8100-BACK-TO-MENU.
           MOVE 'CUSTBRWS' TO CA-FROM-PROGRAM
           MOVE SPACES     TO CA-MESSAGE
           EXEC CICS XCTL PROGRAM('CUSTMENU') COMMAREA(WS-COMMAREA)
           END-EXEC.

       COPY CUSTHDR.
