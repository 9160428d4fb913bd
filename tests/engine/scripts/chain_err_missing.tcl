PRINT "before\n"
CHAIN "/tmp/kolv-no-such-folder/no_such_script.tcl"
PRINT "not reached\n"
