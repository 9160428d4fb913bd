NFORMAT = 1.0
b5 = SQUARE 7
PRINT b5, "\n"
MACRO "SQUARE" b1
MBRES = b1 * b1
ENDM
b6 = SQUARE 3 + 1
PRINT b6, "\n"
MACRO "ADD" b2 b3 // parameters are spaces apart
b4 = b2 + b3
ENDM
ADD 2 3
PRINT b4, " ", b2, " ", b3, "\n"
