PRINT "a", 1.5, "\n"
PRINT "x" + "y" 2 "\n"
b1 = 3
PRINT b1 * 2, "\n"
print "lower case\n"
PRINT "carriage\rreturn\n"
NFORMAT = 1.2
PRINT 2.345, " ", -1, "\n"
NFORMAT = 1,0
PRINT 7, "|", -3, "\n"
