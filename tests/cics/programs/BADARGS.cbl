      * BAD1 sends from an item without an address, BAD2 sends more
      * than its item holds: both abend, neither reaches past storage.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. BADARGS.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-A            PIC X(10) VALUE 'TEN BYTES'.
       LINKAGE SECTION.
       01  LK-X            PIC X(10).
       PROCEDURE DIVISION.
           IF EIBTRNID = 'BAD1'
               EXEC CICS SEND TEXT FROM(LK-X) END-EXEC
           ELSE
               EXEC CICS SEND TEXT FROM(WS-A) LENGTH(5000) END-EXEC
           END-IF
           EXEC CICS RETURN END-EXEC.
