PRINT "second " + s1 + "\n"
