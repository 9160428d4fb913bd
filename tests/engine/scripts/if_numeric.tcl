b1 = 5
IF b1 = 5
THEN PRINT "five\n"
ENDIF
IF b1 > 3 PRINT "big\n"
IF b1 < 3
PRINT "small\n"
IF b1 >= 5
and b1 <= 5
THEN PRINT "exactly five\n"
ELSE PRINT "not five\n"
ENDIF
// (b1 = 1 OR b1 = 5) AND b1 = 2, combined in line order: false
IF b1 = 1
OR b1 = 5
AND b1 = 2
THEN PRINT "precedence\n"
ELSE PRINT "line order\n"
ENDIF
b2 = -1
IFMI b2 PRINT "negative\n"
IFPL b2 PRINT "not negative\n"
IFPL b3 PRINT "zero is not negative\n"
IFEQ b3 PRINT "b3 is zero\n"
IFNE b3 PRINT "b3 not zero\n"
If b1 != 5
tHEN
PRINT "no\n"
Else
PRINT "yes\n"
endif
IF b1 == 5
PRINT "last line is conditional\n"
