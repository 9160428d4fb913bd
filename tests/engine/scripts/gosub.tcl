GOSUB :outer
PRINT "main\n"
LOOP :end
PRINT "skipped\n"
:outer
PRINT "outer\n"
GOSUB :inner
PRINT "outer again\n"
RETURN
:inner
PRINT "inner\n"
RETURN
:end
PRINT "end\n"
