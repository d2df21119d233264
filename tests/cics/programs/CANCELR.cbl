       IDENTIFICATION DIVISION.
       PROGRAM-ID. CANCELR.
      * STARTs RETR at once under a REQID and CANCELs it before it can
      * run; a second CANCEL finds nothing, nor does one of another
      * transaction.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-OUT.
           05  FILLER              PIC X(7) VALUE 'CANCEL '.
           05  WS-FIRST            PIC 99.
           05  FILLER              PIC X VALUE SPACE.
           05  WS-SECOND           PIC 99.
           05  FILLER              PIC X VALUE SPACE.
           05  WS-SECOND2          PIC 9.
           05  FILLER              PIC X VALUE SPACE.
           05  WS-OTHER            PIC 99.
       01  WS-RESP                 PIC S9(8) COMP.
       01  WS-RESP2                PIC S9(8) COMP.
       PROCEDURE DIVISION.
           EXEC CICS START TRANSID('RETR') FROM('NOT TO BE SEEN')
                REQID('ORDTIMER') END-EXEC
           EXEC CICS START TRANSID('RETR') FROM('NOR THIS')
                INTERVAL(0) REQID('ORDTIME2') END-EXEC
           EXEC CICS CANCEL REQID('ORDTIMER') RESP(WS-RESP) END-EXEC
           MOVE WS-RESP TO WS-FIRST
           EXEC CICS CANCEL REQID('ORDTIMER') RESP(WS-RESP)
                RESP2(WS-RESP2) END-EXEC
           MOVE WS-RESP TO WS-SECOND
           MOVE WS-RESP2 TO WS-SECOND2
           EXEC CICS CANCEL REQID('ORDTIME2') TRANSID('CONV')
                RESP(WS-RESP) END-EXEC
           MOVE WS-RESP TO WS-OTHER
           EXEC CICS CANCEL REQID('ORDTIME2') TRANSID('RETR') END-EXEC
           EXEC CICS SEND TEXT FROM(WS-OUT) ERASE END-EXEC
           EXEC CICS RETURN END-EXEC.
