NFORMAT = 1.1
SOPEN2 "", 4
SET ALEN a1, 4
SET ALEN a2, 4
STBOX2
PBPROC2 1, 2
TICKS 1500
PRINT TBOX(1, 1), " ", TBOX(1, 2), " ", TBOX(1, 3), " ", TBOX(30, 3), " ", a1[1], " ", b800, "\n"
