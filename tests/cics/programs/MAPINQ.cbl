      * A map conversation: the map first, then each Enter reads the
      * key typed into it and shows the record; CLEAR ends it.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. MAPINQ.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       COPY DFHAID.
       COPY NAMESET.
       01  WS-REC.
           05  WS-REC-KEY  PIC X(5).
           05  WS-REC-DATA PIC X(15).
       01  WS-RESP         PIC S9(8) COMP.
       01  WS-STATE        PIC X VALUE 'M'.
       PROCEDURE DIVISION.
           IF EIBAID = DFHCLEAR
               EXEC CICS SEND CONTROL ERASE FREEKB END-EXEC
               EXEC CICS RETURN END-EXEC
           END-IF
           IF EIBCALEN = 0
               EXEC CICS SEND MAP('NAMEMAP') MAPSET('NAMESET') MAPONLY
                    ERASE END-EXEC
           ELSE
               EXEC CICS RECEIVE MAP('NAMEMAP') MAPSET('NAMESET')
               END-EXEC
               EXEC CICS READ DATASET('CUST') INTO(WS-REC) RIDFLD(KEYI)
                    RESP(WS-RESP) END-EXEC
               MOVE LOW-VALUES TO NAMEMAPO
               IF WS-RESP = DFHRESP(NORMAL)
                   MOVE WS-REC TO RESULTO
               ELSE
                   MOVE 'NO SUCH RECORD' TO RESULTO
               END-IF
               EXEC CICS SEND MAP('NAMEMAP') MAPSET('NAMESET') DATAONLY
               END-EXEC
           END-IF
           EXEC CICS RETURN TRANSID('MAPQ') COMMAREA(WS-STATE) END-EXEC.
