      * Temporary storage by item and in turn, a rewrite, the item count,
      * QIDERR after DELETEQ; a transient data destination; FORMATTIME of
      * a fixed ABSTIME.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. QUEUES.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-ITEM         PIC X(5).
       01  WS-NUM          PIC S9(4) COMP.
       01  WS-COUNT        PIC S9(4) COMP.
       01  WS-RESP         PIC S9(8) COMP.
       01  WS-ABS          PIC S9(15) COMP-3 VALUE 3975486330123.
       01  WS-LINE.
           05  WS-SECOND   PIC X(5).
           05  FILLER      PIC X VALUE SPACE.
           05  WS-NEXT     PIC X(5).
           05  FILLER      PIC X VALUE SPACE.
           05  WS-ITEMS    PIC 9.
           05  FILLER      PIC X VALUE SPACE.
           05  WS-GONE     PIC 99.
           05  FILLER      PIC X VALUE SPACE.
           05  WS-TD       PIC X(5).
           05  FILLER      PIC X VALUE SPACE.
           05  WS-DATE     PIC X(10).
           05  FILLER      PIC X VALUE SPACE.
           05  WS-TIME     PIC X(8).
           05  FILLER      PIC X VALUE SPACE.
           05  WS-DOW      PIC 9.
       PROCEDURE DIVISION.
           MOVE 'ONE  ' TO WS-ITEM
           EXEC CICS WRITEQ TS QUEUE('TESTQ') FROM(WS-ITEM) END-EXEC
           MOVE 'TWO  ' TO WS-ITEM
           EXEC CICS WRITEQ TS QUEUE('TESTQ') FROM(WS-ITEM) END-EXEC
           MOVE 'THREE' TO WS-ITEM
           EXEC CICS WRITEQ TS QUEUE('TESTQ') FROM(WS-ITEM)
                ITEM(WS-NUM) END-EXEC
           MOVE 'DEUX ' TO WS-ITEM
           MOVE 2 TO WS-NUM
           EXEC CICS WRITEQ TS QUEUE('TESTQ') FROM(WS-ITEM)
                ITEM(WS-NUM) REWRITE END-EXEC
           EXEC CICS READQ TS QUEUE('TESTQ') INTO(WS-SECOND)
                ITEM(2) NUMITEMS(WS-COUNT) END-EXEC
           EXEC CICS READQ TS QUEUE('TESTQ') INTO(WS-NEXT) NEXT
           END-EXEC
           MOVE WS-COUNT TO WS-ITEMS
           EXEC CICS DELETEQ TS QUEUE('TESTQ') END-EXEC
           EXEC CICS READQ TS QUEUE('TESTQ') INTO(WS-ITEM) ITEM(1)
                RESP(WS-RESP) END-EXEC
           MOVE WS-RESP TO WS-GONE
           MOVE 'TDREC' TO WS-ITEM
           EXEC CICS WRITEQ TD QUEUE('LOGQ') FROM(WS-ITEM) END-EXEC
           EXEC CICS READQ TD QUEUE('LOGQ') INTO(WS-TD) END-EXEC
           EXEC CICS FORMATTIME ABSTIME(WS-ABS) YYYYMMDD(WS-DATE)
                DATESEP('-') TIME(WS-TIME) TIMESEP DAYOFWEEK(WS-DOW)
           END-EXEC
           EXEC CICS SEND TEXT FROM(WS-LINE) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
