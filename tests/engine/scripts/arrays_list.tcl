// List assignments wrap at CPOS, NORMA puts the ring buffer in order, element 0 is the position.
NFORMAT = 1.0
SET ALEN a1, 5
a1 = 1, 2, 3
PRINT a1[1], " ", a1[2], " ", a1[3], " ", a1[4], " ", a1[5], " cpos ", a1[0], "\n"
a1 = 4, 5, 6
PRINT a1[1], " ", a1[2], " ", a1[3], " ", a1[4], " ", a1[5], " cpos ", a1[0], "\n"
NORMA 1
PRINT a1[1], " ", a1[2], " ", a1[3], " ", a1[4], " ", a1[5], " cpos ", a1[0], "\n"
a1 += 2
PRINT a1[1], " ", a1[2], " ", a1[3], " ", a1[4], " ", a1[5], "\n"
a1 = 5
PRINT a1[1], " ", a1[2], " cpos ", a1[0], "\n"
a1[0] = 3
a1[0] %= 2
PRINT "cpos ", a1[0], "\n"
a1[0] = 3
a1[0] += 1.7
PRINT "cpos ", a1[0], "\n"
a1[4.9] = 9
a1[5] *= 10
PRINT a1[4], " ", a1[5], " size ", a1[-1], "\n"
a1[0] = 12
NORMA 1
PRINT a1[1], " ", a1[5], " cpos ", a1[0], "\n"
a1 = 7, 8, "rest of the line is not a number"
PRINT a1[1], " ", a1[2], " ", a1[3], "\n"
SET ALEN a2, 5, 16
a2 = 1, 2, 3, 4, 5
a2 = 7
PRINT a2[1], " ", a2[2], " ", a2[3], " ", a2[4], " ", a2[5], "\n"
