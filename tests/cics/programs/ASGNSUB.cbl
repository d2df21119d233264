       IDENTIFICATION DIVISION.
       PROGRAM-ID. ASGNSUB.
      * LINKed by ASGNTOP: says who invoked it and where it returns,
      * XCTLs to itself, says so again, and abends.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-WHO.
           05  W-INVOKING          PIC X(8).
           05  FILLER              PIC X VALUE '|'.
           05  W-RETURN            PIC X(8).
       LINKAGE SECTION.
       01  DFHCOMMAREA.
           05  CA-STEP             PIC X.
           05  CA-LINKED           PIC X(17).
           05  CA-XCTLED           PIC X(17).
       PROCEDURE DIVISION.
       MAIN-PARA.
           EXEC CICS ASSIGN INVOKINGPROG(W-INVOKING)
                RETURNPROG(W-RETURN) END-EXEC
           IF CA-STEP = 'L'
               MOVE WS-WHO TO CA-LINKED
               MOVE 'X' TO CA-STEP
               EXEC CICS XCTL PROGRAM('ASGNSUB') COMMAREA(DFHCOMMAREA)
               END-EXEC
           END-IF
           MOVE WS-WHO TO CA-XCTLED
           EXEC CICS ABEND ABCODE('ASG1') END-EXEC.
