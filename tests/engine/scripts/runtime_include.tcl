PRINT "start\n"
INCLUDE "/runtime_part.inc"
PRINT "not reached\n"
