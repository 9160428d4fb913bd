NFORMAT = 1.0
FOR b1 1 3 1
PRINT b1
NEXT
PRINT "\n"
// a bare number names the variable: b2 counts down
FOR 2 3 1 -1
PRINT b2
NEXT
PRINT "\n"
FOR b1 5 1 1
PRINT "skipped"
NEXT
FOR b1 1 10 1
IF b1 = 4
THEN BREAK
ENDIF
PRINT b1
NEXT
PRINT "\n"
// the body changes the variable; NEXT adds the step to the changed value
FOR b1 1 10 1
b1 = b1 + 2
PRINT b1, " "
NEXT
PRINT "\n"
// step 0 repeats until a BREAK
b5 = 0
FOR b4 1 1 0
b5 = b5 + 1
IF b5 = 3
THEN BREAK
ENDIF
NEXT
PRINT b5, "\n"
FOR b1 1 2 1
FOR b2 1 2 1
PRINT b1, b2, " "
NEXT
NEXT
PRINT "\n"
