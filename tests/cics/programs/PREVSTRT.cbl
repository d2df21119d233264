      * READPREV straight after STARTBR and RESETBR: a key that is no
      * record's gives NOTFND; one that is gives that record; READNEXT
      * from the missing key gives the next record.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. PREVSTRT.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-REC.
           05  WS-KEY      PIC X(5).
           05  FILLER      PIC X(15).
       01  WS-RID          PIC X(5).
       01  WS-RESP         PIC S9(8) COMP.
       01  WS-LINE.
           05  WS-R1       PIC 99.
           05  FILLER      PIC X VALUE SPACE.
           05  WS-K2       PIC X(5).
           05  FILLER      PIC X VALUE SPACE.
           05  WS-K3       PIC X(5).
       PROCEDURE DIVISION.
           MOVE 'K0002' TO WS-RID
           EXEC CICS STARTBR DATASET('CUST') RIDFLD(WS-RID) GTEQ
           END-EXEC
           EXEC CICS READPREV DATASET('CUST') INTO(WS-REC)
                RIDFLD(WS-RID) RESP(WS-RESP) END-EXEC
           MOVE WS-RESP TO WS-R1
           MOVE 'K0003' TO WS-RID
           EXEC CICS RESETBR DATASET('CUST') RIDFLD(WS-RID) GTEQ
           END-EXEC
           EXEC CICS READPREV DATASET('CUST') INTO(WS-REC)
                RIDFLD(WS-RID) END-EXEC
           MOVE WS-KEY TO WS-K2
           MOVE 'K0004' TO WS-RID
           EXEC CICS RESETBR DATASET('CUST') RIDFLD(WS-RID) GTEQ
           END-EXEC
           EXEC CICS READNEXT DATASET('CUST') INTO(WS-REC)
                RIDFLD(WS-RID) END-EXEC
           MOVE WS-KEY TO WS-K3
           EXEC CICS ENDBR DATASET('CUST') END-EXEC
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
