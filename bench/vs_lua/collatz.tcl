// The Collatz steps of every start value from 1 to 300,000, summed.
b3 = 0
FOR b1 1 300000 1
b2 = b1
:step
IF b2 > 1
THEN
IF b2%2 = 0
THEN b2 = b2/2
ELSE b2 = b2*3+1
ENDIF
b3 = b3+1
GOTO :step
ENDIF
NEXT
PRINT b3, "\n"
END
