      * One READ names five datasets in turn through a data item, and a
      * second READ names one by a literal: each line shows EIBDS, the
      * RESP and the start of the record read (dashes for none).
       IDENTIFICATION DIVISION.
       PROGRAM-ID. DSNAMES.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-NAMES        PIC X(40)
           VALUE 'CUST    PEOPLE  NONE    cust    CUST    '.
       01  WS-NAME-TABLE REDEFINES WS-NAMES.
           05  WS-NAME     PIC X(8) OCCURS 5 TIMES.
       01  WS-I            PIC S9(4) COMP-5.
       01  WS-KEY          PIC X(5) VALUE 'K0002'.
       01  WS-REC          PIC X(20).
       01  WS-RESP         PIC S9(8) COMP.
       01  WS-RESP-SHOWN   PIC 99.
       01  WS-OUT.
           05  WS-LINE     PIC X(80) OCCURS 6 TIMES.
       PROCEDURE DIVISION.
           MOVE SPACES TO WS-OUT
           PERFORM VARYING WS-I FROM 1 BY 1 UNTIL WS-I > 5
               MOVE ALL '-' TO WS-REC
               EXEC CICS READ DATASET(WS-NAME(WS-I)) INTO(WS-REC)
                    RIDFLD(WS-KEY) RESP(WS-RESP) END-EXEC
               PERFORM SHOW-READ
           END-PERFORM
           MOVE ALL '-' TO WS-REC
           EXEC CICS READ DATASET('PEOPLE') INTO(WS-REC)
                RIDFLD(WS-KEY) RESP(WS-RESP) END-EXEC
           PERFORM SHOW-READ
           EXEC CICS SEND TEXT FROM(WS-OUT) ERASE FREEKB END-EXEC
           EXEC CICS RETURN END-EXEC.
       SHOW-READ.
           MOVE WS-RESP TO WS-RESP-SHOWN
           STRING EIBDS ' ' WS-RESP-SHOWN ' ' WS-REC(1:12)
               DELIMITED BY SIZE INTO WS-LINE(WS-I).
