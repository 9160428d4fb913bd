// A relative name means the script's own folder in tclrun as in the workbench, whatever folder tclrun
// was started from.
PRINT "first\n"
CHAIN "chain_relative.next"
PRINT "not reached\n"
