      * A PROGRAM-ID in lower case runs by its name in capitals.
       identification division.
       program-id. lowpgm.
       data division.
       working-storage section.
       01  ws-line         pic x(14) value 'LOWER CASE RAN'.
       procedure division.
           exec cics send text from(ws-line) erase freekb end-exec
           exec cics return end-exec.
