// The OpenGL statements before an OpenGL screen exists, and on one without OpenGL (the offscreen
// platform): each evaluates its operands and draws nothing; the run goes on.
NFORMAT = 1.0
OGL_SETUP 2, 2, 0
OGL_PERS -1, 1, -1, 1, 1, 20
OGL_CLR 0, 0, 1, 1
OGL_DRAW 0, 10, 0, 1, 1
OGL_MOVE 0, 0, 0
OGL_LINE 10, 10, 0, 3
OGL_CIRCLE 10, 10, 0, 5, 2, 3, 1
OGL_TEXT "x", 1, 1, 12, 0, 7
b1 = 0
OGL_LINE b1 + 1, 10, 0, 70000, 2
PRINT "before ", b1, "\n"
SET SCREEN 160, 120
NEW SCREEN 256
OGL_CLR 0, 0, 1, 1
OGL_TEXT "y", 1, 1, 12, 0, 7, 50, 20, 3, 256
OGL_DRAW 0, 10, 0, 0, 1
FLUSHSCRN 1
CLOSE SCREEN
OGL_LINE 10, 10, 0, 3
PRINT SCRNFREQ(3), " ", SCRNFREQ(2), "\n"
END
