PRINT "runs to the end of its code\n"
