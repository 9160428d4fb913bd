GREET "World"
MACRO "GREET" s1
PRINT "Hello " + s1 + "\n"
ENDM
GREET "again"
MACRO "WRAP" s1
MSRES = "[" + s1 + "]"
ENDM
s2 = WRAP "abc"
PRINT s2 + "\n"
PRINT s1 + "\n"
