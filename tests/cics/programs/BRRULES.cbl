      * BRRU runs browse commands over PEOPLE (K0010 to K0040) and shows
      * what each gives, six columns a command: the RIDFLD after a read
      * that found a record, otherwise Rnn with the RESP value. In turn:
      * a READNEXT with no browse, REQIDs, READPREV straight after a
      * start at a key with no record, reads past the end, turning
      * round, a changed RIDFLD, a generic browse with KEYLENGTH,
      * KEYLENGTHs that do not fit the key, a changed RIDFLD finding
      * nothing in EQUAL and GTEQ browses, and a syncpoint ending one.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. BRRULES.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-REC          PIC X(20).
       01  WS-RID          PIC X(5).
       01  WS-RESP         PIC S9(8) COMP.
       01  WS-RESP-SHOW    PIC 99.
       01  WS-LINE         PIC X(240) VALUE SPACES.
       01  WS-AT           PIC 999 VALUE 1.
       01  WS-ONE          PIC S9(4) COMP VALUE 1.
       01  WS-TWO          PIC S9(4) COMP VALUE 2.
       01  WS-KEYLEN       PIC S9(4) COMP VALUE 4.
       01  WS-FIVE         PIC S9(4) COMP VALUE 5.
       PROCEDURE DIVISION.
           EXEC CICS READNEXT DATASET('PEOPLE') INTO(WS-REC)
                RIDFLD(WS-RID) RESP(WS-RESP) END-EXEC
           PERFORM SHOW-RESP
           MOVE 'K0020' TO WS-RID
           EXEC CICS STARTBR DATASET('PEOPLE') RIDFLD(WS-RID)
                REQID(WS-ONE) RESP(WS-RESP) END-EXEC
           PERFORM SHOW-RESP
           EXEC CICS READNEXT DATASET('PEOPLE') INTO(WS-REC)
                RIDFLD(WS-RID) REQID(WS-TWO) RESP(WS-RESP) END-EXEC
           PERFORM SHOW-RESP
           EXEC CICS ENDBR DATASET('PEOPLE') REQID(WS-TWO)
                RESP(WS-RESP) END-EXEC
           PERFORM SHOW-RESP
           EXEC CICS READNEXT DATASET('PEOPLE') INTO(WS-REC)
                RIDFLD(WS-RID) REQID(WS-ONE) RESP(WS-RESP) END-EXEC
           PERFORM SHOW
           EXEC CICS ENDBR DATASET('PEOPLE') REQID(WS-ONE) END-EXEC

           MOVE 'K0025' TO WS-RID
           EXEC CICS STARTBR DATASET('PEOPLE') RIDFLD(WS-RID) END-EXEC
           PERFORM GO-PREV
           PERFORM GO-NEXT 4 TIMES
           PERFORM GO-PREV 2 TIMES
           MOVE 'K0015' TO WS-RID
           EXEC CICS RESETBR DATASET('PEOPLE') RIDFLD(WS-RID) END-EXEC
           PERFORM GO-PREV
           PERFORM GO-NEXT
           MOVE 'K0010' TO WS-RID
           EXEC CICS RESETBR DATASET('PEOPLE') RIDFLD(WS-RID) END-EXEC
           PERFORM GO-PREV 2 TIMES
           MOVE 'K0030' TO WS-RID
           PERFORM GO-NEXT
           MOVE 'K0020' TO WS-RID
           PERFORM GO-PREV 2 TIMES
           MOVE 'K0025' TO WS-RID
           PERFORM GO-PREV
           EXEC CICS ENDBR DATASET('PEOPLE') END-EXEC

           MOVE 'K0039' TO WS-RID
           EXEC CICS STARTBR DATASET('PEOPLE') RIDFLD(WS-RID) GENERIC
                KEYLENGTH(WS-KEYLEN) EQUAL RESP(WS-RESP) END-EXEC
           PERFORM SHOW-RESP
           PERFORM GO-NEXT
           PERFORM GO-PREV
           EXEC CICS ENDBR DATASET('PEOPLE') END-EXEC
           MOVE 'K0059' TO WS-RID
           EXEC CICS STARTBR DATASET('PEOPLE') RIDFLD(WS-RID) GENERIC
                KEYLENGTH(WS-KEYLEN) EQUAL RESP(WS-RESP) END-EXEC
           PERFORM SHOW-RESP
           EXEC CICS STARTBR DATASET('PEOPLE') RIDFLD(WS-RID) GENERIC
                KEYLENGTH(WS-FIVE) RESP(WS-RESP) END-EXEC
           PERFORM SHOW-RESP
           EXEC CICS STARTBR DATASET('PEOPLE') RIDFLD(WS-RID)
                KEYLENGTH(WS-KEYLEN) RESP(WS-RESP) END-EXEC
           PERFORM SHOW-RESP
           MOVE 'K0010' TO WS-RID
           EXEC CICS STARTBR DATASET('PEOPLE') RIDFLD(WS-RID) EQUAL
                END-EXEC
           MOVE 'K0015' TO WS-RID
           PERFORM GO-NEXT
           MOVE 'K0030' TO WS-RID
           PERFORM GO-NEXT
           EXEC CICS ENDBR DATASET('PEOPLE') END-EXEC
           EXEC CICS STARTBR DATASET('PEOPLE') RIDFLD(WS-RID) END-EXEC
           MOVE 'K0099' TO WS-RID
           PERFORM GO-NEXT
           MOVE 'K0098' TO WS-RID
           PERFORM GO-PREV
           EXEC CICS ENDBR DATASET('PEOPLE') END-EXEC
           MOVE 'K0010' TO WS-RID
           EXEC CICS STARTBR DATASET('PEOPLE') RIDFLD(WS-RID) END-EXEC
           EXEC CICS SYNCPOINT END-EXEC
           PERFORM GO-NEXT
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
       GO-NEXT.
           EXEC CICS READNEXT DATASET('PEOPLE') INTO(WS-REC)
                RIDFLD(WS-RID) RESP(WS-RESP) END-EXEC
           PERFORM SHOW.
       GO-PREV.
           EXEC CICS READPREV DATASET('PEOPLE') INTO(WS-REC)
                RIDFLD(WS-RID) RESP(WS-RESP) END-EXEC
           PERFORM SHOW.
       SHOW.
           IF WS-RESP = DFHRESP(NORMAL)
               MOVE WS-RID TO WS-LINE(WS-AT:5)
               ADD 6 TO WS-AT
           ELSE
               PERFORM SHOW-RESP
           END-IF.
       SHOW-RESP.
           MOVE WS-RESP TO WS-RESP-SHOW
           MOVE 'R' TO WS-LINE(WS-AT:1)
           MOVE WS-RESP-SHOW TO WS-LINE(WS-AT + 1:2)
           ADD 6 TO WS-AT.
