PRINT "before\n"
END
PRINT "after\n"
