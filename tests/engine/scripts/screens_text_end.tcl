// Text drawn on a screen's picture buffer, then the run ends: the fonts the text needed are loaded during
// the run and freed with the application when the run ends, which ends normally. The text's ink is counted
// with GPIX.
SET SCREEN 160, 120
NEW SCREEN
SCREEN 131, 80, 60
SCREEN 131
CLR SCREEN 7
DEFINE COLOR 70, 0, 0, 0
TEXT "WWW", 2, 2, 30, 70, 7, 76, 50, -1, 0
SET ALEN a1, 4
b3 = 0
FOR b1 0 79 1
FOR b2 0 59 1
GPIX 3, 1, b1, b2
IF a1[1] < 0.5
THEN b3 = b3 + 1
ENDIF
NEXT
NEXT
IF b3 > 50
THEN PRINT "ink\n"
ENDIF
CLOSE SCREEN
END
