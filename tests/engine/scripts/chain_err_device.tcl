PRINT "before\n"
CHAIN "/dev/zero"
