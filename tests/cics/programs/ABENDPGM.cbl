      * HANDLE ABEND PROGRAM: ABEXIT runs on the abend and the task ends
      * as if the abending program had returned.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. ABENDPGM.
       PROCEDURE DIVISION.
           EXEC CICS HANDLE ABEND PROGRAM('ABEXIT') END-EXEC
           EXEC CICS ABEND ABCODE('USR2') END-EXEC
           EXEC CICS RETURN END-EXEC.
