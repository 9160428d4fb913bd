// The time-frequency analysis as a script drives it: design, size and delay, one sample at a time with
// the result bin cycling, a whole array into packed values, and the release.
NFORMAT = 1.0
SET ALEN a5, 32
a5 = 4, 1, 1, 0, 1, 10
FTFT 0, 5
FTFT 6
PRINT "size ", a5[17], "\n"
FTFT 7
PRINT "delay ", a5[17], "\n"
PRINT "bins"
FOR b1 1 17 1
a5[9] = 0
FTFT 1
PRINT " ", a5[17]
NEXT
PRINT "\n"
FTFT 2
PRINT "amp ", a5[17], "\n"
SET ALEN a6, 400
SET ALEN a7, 400
a5[9] = 6
a5[10] = 7
FTFT 11
PRINT "silence ", a7[1] + a7[200] + a7[400], "\n"
FTFT 10
FTFT 10
PRINT "released\n"
END
