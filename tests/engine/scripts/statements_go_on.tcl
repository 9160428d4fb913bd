// Statements that have nothing to act on here go on: closing ports that are not open, the output volume
// without a sound device to hear it, and a screen recording with no screen recorder installed.
CLOSE SPORT
CLOSE SPORT2
SET GSVOL 150, -5
SET GSVOL 50, 50
START SREC "/capture.mov", 0, 0, 320, 240, 1, 0
START SREC "capture2.mov", 0, 0, 320, 240, 1, 0, 0.5
STOP SREC
STOP SREC
PRINT "on\n"
END
