PRINT "before\n"
CHAIN "no_such_script.tcl"
PRINT "not reached\n"
