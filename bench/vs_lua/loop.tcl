// A counted loop of 10 million rounds with one multiply-add.
b2 = 0
FOR b1 1 10000000 1
b2 = b1*0.5+b2
NEXT
PRINT b2, "\n"
END
