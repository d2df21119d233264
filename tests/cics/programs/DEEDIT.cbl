       IDENTIFICATION DIVISION.
       PROGRAM-ID. DEEDIT.
      * Amounts as operators type them, cleaned by BIF DEEDIT and read
      * as signed numbers.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-CASES.
           05  FILLER              PIC X(9) VALUE '14-6704/B'.
           05  FILLER              PIC X(9) VALUE '$25.68   '.
           05  FILLER              PIC X(9) VALUE '1,234-   '.
           05  FILLER              PIC X(9) VALUE '   45 CR '.
           05  FILLER              PIC X(9) VALUE 'NO DIGITS'.
       01  FILLER REDEFINES WS-CASES.
           05  WS-CASE             PIC X(9) OCCURS 5.
       01  WS-FIELD                PIC X(9).
       01  WS-NUMBER REDEFINES WS-FIELD PIC S9(9).
       01  WS-I                    PIC 9.
       01  WS-OUT.
           05  WS-LINE OCCURS 5.
               10  WS-EDITED       PIC X(9).
               10  FILLER          PIC X VALUE SPACE.
               10  WS-SHOWN        PIC -(9)9.
               10  FILLER          PIC X(60) VALUE SPACES.
       PROCEDURE DIVISION.
           PERFORM VARYING WS-I FROM 1 BY 1 UNTIL WS-I > 5
               MOVE WS-CASE(WS-I) TO WS-FIELD
               EXEC CICS BIF DEEDIT FIELD(WS-FIELD) LENGTH(9) END-EXEC
               MOVE WS-FIELD TO WS-EDITED(WS-I)
               MOVE WS-NUMBER TO WS-SHOWN(WS-I)
           END-PERFORM
           EXEC CICS SEND TEXT FROM(WS-OUT) ERASE END-EXEC
           EXEC CICS RETURN END-EXEC.
