PRINT "a\n"
:lab
IF s1 = ""
THEN GOTO :x
ENDIF
PRINT "never\n"
:x
PRINT "b\n"
