// A screen opens and draws headless: a frame in a picture buffer, read back with GPIX.
NFORMAT = 1.2
SET SCREEN 160, 120
NEW SCREEN
PRINT SCRNXS, " x ", SCRNYS, "\n"
SCREEN 131, 40, 30
SCREEN 131
CLR SCREEN 7
DEFINE COLOR 70, 0, 500, 1000
FRAME 5, 5, 10, 10, 70, 70, 0
SET ALEN a1, 4
GPIX 3, 1, 10, 10
PRINT a1[1], " ", a1[2], " ", a1[3], " ", a1[4], "\n"
GPIX 3, 1, 30, 20
PRINT a1[1], " ", a1[2], " ", a1[3], " ", a1[4], "\n"
GETCOLTAB 70, 5, 6, 7
PRINT b5, " ", b6, " ", b7, "\n"
CLOSE SCREEN
END
