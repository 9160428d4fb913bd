// Copies, resampling, combinations, CLR, SORT, ASORT, ACLR and ACOPY.
NFORMAT = 1.0
SET ALEN a1, 5
a1 = 1, 2, 3, 4, 5
a2 = a1
PRINT "copy ", a2[-1], ": ", a2[1], " ", a2[5], "\n"
SET ALEN a3, 10
a3 = a1
PRINT "up ", a3[1], a3[2], a3[3], a3[4], a3[5], a3[6], a3[7], a3[8], a3[9], a3[10], "\n"
SET ALEN a9, 2
a9 = a3
PRINT "down ", a9[1], " ", a9[2], "\n"
SET ALEN a4, 5
a4 = a1 * 2
PRINT "times ", a4[1], " ", a4[3], " ", a4[5], "\n"
a4 = a1 -a2
PRINT "minus ", a4[1], " ", a4[5], "\n"
a4 += a1 * 3
PRINT "op ignored ", a4[1], " ", a4[5], "\n"
a4 -= a1
PRINT "less ", a4[1], " ", a4[5], "\n"
a4 /= 2
PRINT "half ", a4[2], "\n"
CLR a4
PRINT "clear ", a4[1] + a4[2] + a4[3] + a4[4] + a4[5], "\n"
SET ALEN a5, 6
a5 = 3, 1, 2, 6, 5, 4
SORT a5
PRINT "sort ", a5[1], a5[2], a5[3], a5[4], a5[5], a5[6], "\n"
SET ALEN a6, 12
a6 = 5, 1, 0, 2, 9, 1, 7, 3, 2, 1, 5, 3
ASORT 6, -2, 3, 4
PRINT "asort ", a6[1], a6[2], a6[3], " ", a6[4], a6[5], a6[6], " ", a6[7], a6[8], a6[9], " ", a6[10], a6[11], a6[12], "\n"
ASORT 6, 5, 3, 4
PRINT "asort ", a6[1], a6[2], a6[3], " ", a6[4], a6[5], a6[6], " ", a6[7], a6[8], a6[9], " ", a6[10], a6[11], a6[12], "\n"
SET ALEN a7, 10
a7 = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10
SET ALEN a8, 5
ACOPY 7, 8, 8, 0, 5
PRINT "acopy ", a8[1], a8[2], a8[3], a8[4], a8[5], "\n"
ACOPY 7, 12, 8, 0, 3
PRINT "acopy ", a8[1], a8[2], a8[3], a8[4], a8[5], "\n"
ACOPY 7, 0, 10, 0, -1
PRINT "acopy new ", a10[-1], " ", a10[10], "\n"
a7[0] = 4
ACLR 7
PRINT "aclr ", a7[1], " ", a7[10], " cpos ", a7[0], "\n"
