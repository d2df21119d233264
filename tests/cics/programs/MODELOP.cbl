      * One file-control operation from the COMMAREA, its RESP and what
      * it read back in the COMMAREA: W write, R read, U read for update
      * and rewrite, D delete, F and B a browse forward or backward of
      * CA-COUNT records from the first key at or after CA-KEY, A a
      * browse of the path CUSTALT (CUST by the first two bytes of its
      * data, with duplicates) from CA-KEY(1:2), each read forward (N)
      * or backward (P) as CA-DATA says, or X a DELETE of the record
      * last read, CA-OUT getting six bytes a command: the key and '*'
      * for DUPKEY, 'D' deleted, 'E' for ENDFILE, 'N' for NOTFND. Q
      * reads the path at CA-KEY(1:2).
       IDENTIFICATION DIVISION.
       PROGRAM-ID. MODELOP.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-REC.
           05  WS-KEY      PIC X(5).
           05  WS-DATA     PIC X(15).
       01  WS-RID          PIC X(5).
       01  WS-RESP         PIC S9(8) COMP.
       01  WS-AT           PIC 99.
       01  WS-I            PIC 99.
       01  WS-ALT          PIC X(2).
       LINKAGE SECTION.
       01  DFHCOMMAREA.
           05  CA-OP       PIC X.
           05  CA-KEY      PIC X(5).
           05  CA-DATA     PIC X(15).
           05  CA-COUNT    PIC 9.
           05  CA-RESP     PIC 9(3).
           05  CA-OUT      PIC X(50).
       PROCEDURE DIVISION.
           MOVE CA-KEY TO WS-RID
           MOVE SPACES TO CA-OUT
           MOVE 0 TO WS-RESP
           EVALUATE CA-OP
           WHEN 'W'
               MOVE CA-KEY TO WS-KEY
               MOVE CA-DATA TO WS-DATA
               EXEC CICS WRITE DATASET('CUST') FROM(WS-REC)
                    RIDFLD(WS-RID) RESP(WS-RESP) END-EXEC
           WHEN 'R'
               EXEC CICS READ DATASET('CUST') INTO(WS-REC)
                    RIDFLD(WS-RID) RESP(WS-RESP) END-EXEC
               IF WS-RESP = 0
                   MOVE WS-REC TO CA-OUT
               END-IF
           WHEN 'U'
               EXEC CICS READ UPDATE DATASET('CUST') INTO(WS-REC)
                    RIDFLD(WS-RID) RESP(WS-RESP) END-EXEC
               IF WS-RESP = 0
                   MOVE CA-DATA TO WS-DATA
                   EXEC CICS REWRITE DATASET('CUST') FROM(WS-REC)
                        RESP(WS-RESP) END-EXEC
               END-IF
           WHEN 'D'
               EXEC CICS DELETE DATASET('CUST') RIDFLD(WS-RID)
                    RESP(WS-RESP) END-EXEC
           WHEN 'Q'
               MOVE CA-KEY(1:2) TO WS-ALT
               EXEC CICS READ DATASET('CUSTALT') INTO(WS-REC)
                    RIDFLD(WS-ALT) RESP(WS-RESP) END-EXEC
               IF WS-RESP = 0 OR WS-RESP = DFHRESP(DUPKEY)
                   MOVE WS-REC TO CA-OUT
               END-IF
           WHEN 'A'
               MOVE CA-KEY(1:2) TO WS-ALT
               EXEC CICS STARTBR DATASET('CUSTALT') RIDFLD(WS-ALT) GTEQ
                    RESP(WS-RESP) END-EXEC
               IF WS-RESP = 0
                   MOVE 1 TO WS-AT
                   PERFORM VARYING WS-I FROM 1 BY 1
                           UNTIL WS-I > CA-COUNT
                       EVALUATE CA-DATA(WS-I:1)
                       WHEN 'X'
                           EXEC CICS DELETE DATASET('CUST')
                                RIDFLD(WS-KEY) RESP(WS-RESP) END-EXEC
                       WHEN 'N'
                           MOVE SPACES TO WS-KEY
                           EXEC CICS READNEXT DATASET('CUSTALT')
                                INTO(WS-REC) RIDFLD(WS-ALT)
                                RESP(WS-RESP) END-EXEC
                       WHEN OTHER
                           MOVE SPACES TO WS-KEY
                           EXEC CICS READPREV DATASET('CUSTALT')
                                INTO(WS-REC) RIDFLD(WS-ALT)
                                RESP(WS-RESP) END-EXEC
                       END-EVALUATE
                       MOVE WS-KEY TO CA-OUT(WS-AT:5)
                       EVALUATE WS-RESP
                       WHEN DFHRESP(NORMAL)
                           IF CA-DATA(WS-I:1) = 'X'
                               MOVE 'D' TO CA-OUT(WS-AT + 5:1)
                           END-IF
                       WHEN DFHRESP(DUPKEY)
                           MOVE '*' TO CA-OUT(WS-AT + 5:1)
                       WHEN DFHRESP(ENDFILE)
                           MOVE 'E' TO CA-OUT(WS-AT + 5:1)
                       WHEN DFHRESP(NOTFND)
                           MOVE 'N' TO CA-OUT(WS-AT + 5:1)
                       WHEN OTHER
                           MOVE '?' TO CA-OUT(WS-AT + 5:1)
                       END-EVALUATE
                       ADD 6 TO WS-AT
                   END-PERFORM
                   EXEC CICS ENDBR DATASET('CUSTALT') END-EXEC
               END-IF
           WHEN OTHER
               EXEC CICS STARTBR DATASET('CUST') RIDFLD(WS-RID) GTEQ
                    RESP(WS-RESP) END-EXEC
               IF WS-RESP = 0
                   MOVE 1 TO WS-AT
                   PERFORM CA-COUNT TIMES
                       IF WS-RESP = 0
                           IF CA-OP = 'F'
                               EXEC CICS READNEXT DATASET('CUST')
                                    INTO(WS-REC) RIDFLD(WS-RID)
                                    RESP(WS-RESP) END-EXEC
                           ELSE
                               EXEC CICS READPREV DATASET('CUST')
                                    INTO(WS-REC) RIDFLD(WS-RID)
                                    RESP(WS-RESP) END-EXEC
                           END-IF
                           IF WS-RESP = 0
                               MOVE WS-KEY TO CA-OUT(WS-AT:5)
                               ADD 5 TO WS-AT
                           END-IF
                       END-IF
                   END-PERFORM
                   EXEC CICS ENDBR DATASET('CUST') END-EXEC
               END-IF
           END-EVALUATE
           MOVE WS-RESP TO CA-RESP
           EXEC CICS RETURN TRANSID('MODL') COMMAREA(DFHCOMMAREA)
           END-EXEC.
