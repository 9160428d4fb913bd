// The analysis statements and the statistics values as scripts use them.
NFORMAT = 1.0
ADDSTATS 3, 5
ADDSTATS 3, 7
PRINT "slot ", NUM[-3], " ", AVG[-3], " ", MAX[-3], " ", PMAX[-3], " ", MIN[-3], " ", STD[-3]*STD[-3], "\n"
SET ALEN a1, 4
a1 = 4, 1, 3, 2
ABSTATS 2, 1
PRINT "array ", NUM[-2], " ", MED[-2], " ", AVG[-2]*4, "\n"
ABSTATS 2, 1, 1
PRINT "kept ", NUM[-2], "\n"
RESET STATS -2
PRINT "reset ", NUM[-2], " ", NUM[-3], "\n"
RESET STATS
PRINT "all ", NUM[-3], " ", CMAX[0], " ", AVG[0], "\n"
PRINT "func ", FUNC(256, 1, 0, 4), FUNC(0, 1, 4, 0), FUNC(0, 1, 4, 0), "\n"
a1 = 8, 8, 8, 8
ALP 1, 4
PRINT "alp ", a1[1], a1[2], a1[3], a1[4], "\n"
a1 = -1, 2, -3, 4
AABS 1
PRINT "abs ", a1[1], a1[2], a1[3], a1[4], "\n"
AHP 1, 0
PRINT "ahp ", a1[1], a1[2], a1[3], a1[4], "\n"
SET ALEN a2, 8
a2 = 1, 1, 1, 1, 1, 1, 1, 1
FFT 2, 3
PRINT "fft ", a3[1], a3[2], a3[4], "\n"
CFIR "L", 1000, 50, 0, 5, 4
PRINT "cfir ", a4[1], " ", a4[2], "\n"
CFIR "x", 1000, 50, 0, 5, 4
PRINT "kept ", a4[1], "\n"
SET ALEN a5, 4
a5 = 3, 1, 1, 1
SET ALEN a6, 5
a6 = 1, 2, 3, 4, 5
SET ALEN a7, 5
FIR -1, 5, 6, 7, 0
PRINT "fir ", a7[1], a7[2], a7[3], a7[4], a7[5], " ", b801, "\n"
SET ALEN a8, 2
b11 = 0
AHIST 6, 8, 10, 11
PRINT "hist ", a8[1], a8[2], " ", b10, b11, "\n"
AMT 6, 9, 2
PRINT "amt ", a9[1], " ", a9[3], " ", a9[5], "\n"
SET ALEN a10, 4
a10 = 1, 1, 2, 2
SET ALEN a11, 4
a11 = 10, 12, 20, 22
SET ALEN a12, 4
ANOVA "", 10, 0, 0, 11, 0, 12
PRINT "anova ", a12[1], " ", a12[2], " ", a12[3], " ", a12[7], "\n"
END
