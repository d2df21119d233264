       IDENTIFICATION DIVISION.
       PROGRAM-ID. CUSTMENU.
      *****************************************************************
      * CUSTOMER MAINTENANCE - MAIN MENU               TRANSID CM00   *
      *                                                               *
      * SHOWS THE MENU, READS THE OPTION AND THE CUSTOMER NUMBER AND  *
      * PASSES CONTROL (XCTL) TO THE PROGRAM THAT SERVES THE OPTION.  *
      * PF3 AND CLEAR END THE SESSION.  THE OTHER PROGRAMS COME BACK  *
      * HERE BY XCTL WITH A MESSAGE IN CA-MESSAGE.                    *
      *****************************************************************
       ENVIRONMENT DIVISION.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       COPY CUSTWORK.
       01  WS-OPTION                   PIC 9.
       01  WS-PROGRAM-TABLE.
           05  FILLER                  PIC X(8) VALUE 'CUSTINQ'.
           05  FILLER                  PIC X(8) VALUE 'CUSTBRWS'.
           05  FILLER                  PIC X(8) VALUE 'CUSTMNT'.
           05  FILLER                  PIC X(8) VALUE 'CUSTMNT'.
           05  FILLER                  PIC X(8) VALUE 'CUSTMNT'.
       01  WS-PROGRAMS REDEFINES WS-PROGRAM-TABLE.
           05  WS-PROGRAM              PIC X(8) OCCURS 5 TIMES.
       COPY CSMAPS.
       COPY DFHAID.
       COPY DFHBMSCA.
       LINKAGE SECTION.
       01  DFHCOMMAREA                 PIC X(215).

       PROCEDURE DIVISION.
       0000-MAIN.
           EXEC CICS HANDLE AID PF3(8000-END-SESSION)
                                CLEAR(8000-END-SESSION)
                                ANYKEY(7000-INVALID-KEY)
           END-EXEC
           EXEC CICS HANDLE CONDITION MAPFAIL(6000-NO-OPTION)
                                      PGMIDERR(6100-NO-PROGRAM)
           END-EXEC
           IF EIBCALEN = 0
               INITIALIZE WS-COMMAREA
               PERFORM 1000-SEND-MENU
           ELSE
               MOVE DFHCOMMAREA TO WS-COMMAREA
               IF CA-FROM-PROGRAM NOT = 'CUSTMENU'
                   PERFORM 1000-SEND-MENU
               ELSE
                   PERFORM 2000-PROCESS-MENU
               END-IF
           END-IF
           GO TO 9900-RETURN.

       1000-SEND-MENU.
           MOVE LOW-VALUES TO CSMENUO
           PERFORM 9000-FORMAT-DATE-TIME
           MOVE WS-HDR-DATE TO MNDATEO
           MOVE WS-HDR-TIME TO MNTIMEO
           MOVE CA-MESSAGE  TO MNMSGO
           EXEC CICS SEND MAP('CSMENU') MAPSET('CSMAPS') ERASE
           END-EXEC.

       2000-PROCESS-MENU.
           EXEC CICS RECEIVE MAP('CSMENU') MAPSET('CSMAPS') END-EXEC
           IF MNOPTL = 0 OR MNOPTI NOT NUMERIC
               GO TO 6000-NO-OPTION
           END-IF
           MOVE MNOPTI TO WS-OPTION
           IF WS-OPTION < 1 OR WS-OPTION > 5
               MOVE SPACES TO MNMSGO
               STRING 'Option ' WS-OPTION ' is not on the menu.'
                   DELIMITED BY SIZE INTO MNMSGO
               PERFORM 2900-OPTION-IN-ERROR
               GO TO 9900-RETURN
           END-IF
           IF MNCUSTL > 0
               MOVE MNCUSTI TO CA-CUST-NUMBER
           ELSE
               MOVE SPACES  TO CA-CUST-NUMBER
               IF WS-OPTION = 1 OR WS-OPTION = 4 OR WS-OPTION = 5
                   MOVE 'Type the customer number for this option.'
                     TO MNMSGO
                   MOVE -1       TO MNCUSTL
                   MOVE DFHUNNUB TO MNCUSTA
                   PERFORM 2950-SEND-ERROR
                   GO TO 9900-RETURN
               END-IF
           END-IF
           MOVE WS-OPTION  TO CA-FUNCTION
           MOVE 'CUSTMENU' TO CA-FROM-PROGRAM
           MOVE SPACES     TO CA-MESSAGE
           EXEC CICS XCTL PROGRAM(WS-PROGRAM(WS-OPTION))
                          COMMAREA(WS-COMMAREA)
           END-EXEC.

       2900-OPTION-IN-ERROR.
           MOVE -1       TO MNOPTL
           MOVE DFHUNINT TO MNOPTA
           PERFORM 2950-SEND-ERROR.

       2950-SEND-ERROR.
           PERFORM 9000-FORMAT-DATE-TIME
           MOVE WS-HDR-DATE TO MNDATEO
           MOVE WS-HDR-TIME TO MNTIMEO
           EXEC CICS SEND MAP('CSMENU') MAPSET('CSMAPS') DATAONLY
                          CURSOR ALARM
           END-EXEC.

       6000-NO-OPTION.
           MOVE LOW-VALUES TO CSMENUO
           MOVE 'Type an option number from 1 to 5.' TO MNMSGO
           PERFORM 2900-OPTION-IN-ERROR
           GO TO 9900-RETURN.

       6100-NO-PROGRAM.
           MOVE LOW-VALUES TO CSMENUO
           MOVE 'That option is not available now.' TO MNMSGO
           PERFORM 2900-OPTION-IN-ERROR
           GO TO 9900-RETURN.

       7000-INVALID-KEY.
           MOVE LOW-VALUES TO CSMENUO
           MOVE 'That key is not active on this screen.' TO MNMSGO
           PERFORM 2950-SEND-ERROR
           GO TO 9900-RETURN.

       COPY CUSTEND.

       COPY CUSTHDR.

       9900-RETURN.
           MOVE 'CUSTMENU' TO CA-FROM-PROGRAM
           EXEC CICS RETURN TRANSID('CM00') COMMAREA(WS-COMMAREA)
                     LENGTH(LENGTH OF WS-COMMAREA)
           END-EXEC.
