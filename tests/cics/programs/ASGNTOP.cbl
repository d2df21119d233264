       IDENTIFICATION DIVISION.
       PROGRAM-ID. ASGNTOP.
      * ASSIGN at each level: the task's first program, the program it
      * LINKs to, the one that XCTLs to, and the abend exit that takes
      * the last one's abend.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-OUT.
           05  FILLER              PIC X(4) VALUE 'TOP['.
           05  T-INVOKING          PIC X(8).
           05  FILLER              PIC X VALUE '|'.
           05  T-RETURN            PIC X(8).
           05  FILLER              PIC X(4) VALUE '] L['.
           05  CA-AREA.
               10  CA-STEP         PIC X.
               10  CA-LINKED       PIC X(17).
               10  CA-XCTLED       PIC X(17).
           05  FILLER              PIC X(5) VALUE '] AB['.
           05  T-ABCODE            PIC X(4).
           05  FILLER              PIC X VALUE '|'.
           05  T-ABPROGRAM         PIC X(8).
           05  FILLER              PIC X VALUE '|'.
           05  T-ORGABCODE         PIC X(4).
           05  FILLER              PIC X VALUE ']'.
       PROCEDURE DIVISION.
       MAIN-PARA.
           EXEC CICS HANDLE ABEND LABEL(AB-PARA) END-EXEC
           EXEC CICS ASSIGN INVOKINGPROG(T-INVOKING)
                RETURNPROG(T-RETURN) ABPROGRAM(T-ABPROGRAM) END-EXEC
           MOVE 'L' TO CA-STEP
           EXEC CICS LINK PROGRAM('ASGNSUB') COMMAREA(CA-AREA) END-EXEC
           MOVE 'NO ABEND' TO T-ABPROGRAM
           PERFORM SEND-OUT.
       AB-PARA.
           EXEC CICS ASSIGN ABCODE(T-ABCODE) ABPROGRAM(T-ABPROGRAM)
                ORGABCODE(T-ORGABCODE) END-EXEC
           PERFORM SEND-OUT.
       SEND-OUT.
           EXEC CICS SEND TEXT FROM(WS-OUT) ERASE END-EXEC
           EXEC CICS RETURN END-EXEC.
