      *****************************************************************
      * CUSTHDR - THE DATE AND TIME OF THE SCREEN HEADERS, INTO       *
      * WS-HDR-DATE (MM/DD/YYYY) AND WS-HDR-TIME (HH:MM:SS).          *
      * NEEDS WS-ABSTIME PIC S9(15) COMP-3 IN WORKING STORAGE.        *
      *****************************************************************
       9000-FORMAT-DATE-TIME.
           EXEC CICS ASKTIME ABSTIME(WS-ABSTIME) END-EXEC
           EXEC CICS FORMATTIME ABSTIME(WS-ABSTIME)
                     MMDDYYYY(WS-HDR-DATE) DATESEP('/')
                     TIME(WS-HDR-TIME) TIMESEP(':')
           END-EXEC.
