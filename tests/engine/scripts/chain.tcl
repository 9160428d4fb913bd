PRINT "first\n"
s1 = "kept"
CHAIN "chain_next.tcl", 1
PRINT "not reached\n"
