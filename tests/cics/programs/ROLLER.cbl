      * REWRITEs a record of a recoverable dataset, rolls back, and
      * shows the record as it reads afterwards; ROLA abends instead.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. ROLLER.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-REC.
           05  WS-KEY      PIC X(5).
           05  WS-DATA     PIC X(15).
       PROCEDURE DIVISION.
           MOVE 'K0001' TO WS-KEY
           EXEC CICS READ UPDATE DATASET('SAFE') INTO(WS-REC)
                RIDFLD(WS-KEY) END-EXEC
           MOVE 'CHANGED' TO WS-DATA
           EXEC CICS REWRITE DATASET('SAFE') FROM(WS-REC) END-EXEC
           IF EIBTRNID = 'ROLA'
               EXEC CICS ABEND ABCODE('ROLA') END-EXEC
           END-IF
           EXEC CICS SYNCPOINT ROLLBACK END-EXEC
           EXEC CICS READ DATASET('SAFE') INTO(WS-REC) RIDFLD(WS-KEY)
           END-EXEC
           EXEC CICS SEND TEXT FROM(WS-REC) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
