// A one-million-element array filled, then summed.
SET ALEN a1, 1000000
FOR b1 1 1000000 1
a1[b1] = b1*2
NEXT
b2 = 0
FOR b1 1 1000000 1
b2 = b2 + a1[b1]
NEXT
PRINT b2, "\n"
END
