       IDENTIFICATION DIVISION.
       PROGRAM-ID. EVALWHEN.
      * Commands and guarded divisions that end a WHEN of EVALUATE or
      * SEARCH, in a program with HANDLE labels: each WHEN runs alone.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-CHOICE               PIC 9 VALUE 1.
       01  WS-KEY                  PIC X(5) VALUE 'K0001'.
       01  WS-REC                  PIC X(20).
       01  WS-QUOTIENT             PIC 9(3) VALUE 0.
       01  WS-DIVISOR              PIC 9(3) VALUE 4.
       01  WS-CODES                PIC X(3) VALUE 'ABC'.
       01  FILLER REDEFINES WS-CODES.
           05  WS-CODE             PIC X OCCURS 3 INDEXED BY WS-IX.
       01  WS-OUT.
           05  WS-SEEN             PIC X(20) VALUE SPACES.
           05  WS-Q                PIC 9(3).
           05  WS-FOUND            PIC X(6) VALUE ' FOUND'.
       PROCEDURE DIVISION.
       MAIN-PARA.
           EXEC CICS HANDLE CONDITION NOTFND(NF-PARA) END-EXEC
           EVALUATE WS-CHOICE
               WHEN 1
                   MOVE 'READ' TO WS-SEEN
                   EXEC CICS READ DATASET('CUST') INTO(WS-REC)
                        RIDFLD(WS-KEY) END-EXEC
               WHEN OTHER
                   MOVE 'FELL INTO OTHER' TO WS-SEEN
           END-EVALUATE
           EVALUATE TRUE
               WHEN WS-SEEN = 'READ'
                   COMPUTE WS-QUOTIENT = 100 / WS-DIVISOR
               WHEN OTHER
                   MOVE 999 TO WS-QUOTIENT
           END-EVALUATE
           MOVE WS-QUOTIENT TO WS-Q
           SET WS-IX TO 1
           SEARCH WS-CODE
               WHEN WS-CODE(WS-IX) = 'B'
                   EXEC CICS ASKTIME END-EXEC
               WHEN WS-CODE(WS-IX) = 'C'
                   MOVE ' WRONG' TO WS-FOUND
           END-SEARCH
           EXEC CICS SEND TEXT FROM(WS-OUT) ERASE END-EXEC
           EXEC CICS RETURN END-EXEC.
       NF-PARA.
           MOVE 'NOTFND' TO WS-SEEN
           EXEC CICS SEND TEXT FROM(WS-OUT) ERASE END-EXEC
           EXEC CICS RETURN END-EXEC.
