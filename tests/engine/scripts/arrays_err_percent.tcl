// "%=" has no meaning for a whole array.
SET ALEN a1, 5
a1 %= 2
PRINT "not reached"
