      * Reads the screen and LINKs a program that is not there.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. NOPROG.
       PROCEDURE DIVISION.
           EXEC CICS LINK PROGRAM('ABSENT') END-EXEC
           EXEC CICS RETURN END-EXEC.
