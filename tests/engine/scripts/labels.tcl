GOTO :skip
PRINT "never\n"
:skip this text is not compiled
PRINT "after\n"
GOSUB :sub
PRINT "back\n"
goto :end
:sub
PRINT "in sub\n"
RETURN
:end
PRINT "done\n"
