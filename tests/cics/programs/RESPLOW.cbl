      * LINKed by RESPTWO: RETURN TRANSID below the top level is INVREQ;
      * its RESP and RESP2 go back in the COMMAREA.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. RESPLOW.
       DATA DIVISION.
       LINKAGE SECTION.
       01  DFHCOMMAREA.
           05  LK-RESP     PIC S9(8) COMP.
           05  LK-RESP2    PIC S9(8) COMP.
       PROCEDURE DIVISION.
           EXEC CICS RETURN TRANSID('RSP2') RESP(LK-RESP)
                RESP2(LK-RESP2)
           END-EXEC
           EXEC CICS RETURN END-EXEC.
