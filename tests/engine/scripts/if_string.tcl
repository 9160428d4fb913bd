s1 = "abc"
IF s1 = "abc"
THEN PRINT "equal\n"
ELSE PRINT "differs\n"
ENDIF
IF s1 != "abc"
THEN PRINT "wrong\n"
ELSE PRINT "right\n"
ENDIF
IF s1 == "x"
PRINT "skipped\n"
PRINT "always\n"
// (true OR false) AND false, in line order
IF s1 = "abc"
or s1 = "x"
AND s1 = "zzz"
THEN PRINT "no\n"
ELSE PRINT "yes\n"
ENDIF
IF s1 = "x"
// the comment is the conditional line
PRINT "after the comment\n"
IF s1 = "abc" PRINT "same line\n"
PRINT "end\n"
