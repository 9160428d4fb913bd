FOR b1 1 7 2
ONGOTO b1 1:a 2-5:b 3:c
PRINT "none\n"
GOTO :next
:a
PRINT "a\n"
GOTO :next
:b
PRINT "b\n"
GOTO :next
:c
PRINT "c\n"
:next
NEXT
ONGOSUB 2 1:one 2:two
PRINT "returned\n"
ONGOSUB 5 1:one 2:two
PRINT "no entry\n"
END
:one
PRINT "sub one\n"
RETURN
:two
PRINT "sub two\n"
return
