// 100,000 short strings: a number formatted and joined to a text.
s2 = ""
FOR b1 1 100000 1
s1 = NUMSTR("%.0f", b1) + "abc"
NEXT
PRINT s1, "\n"
END
