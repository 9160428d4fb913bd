// Text boxes whose position or size lies far outside the 16-bit range of the laid-out text (a wrapped
// box and a box drawn by the rectangle operation) are held to that range: nothing is drawn where it
// cannot show, and the run goes on.
SET SCREEN 160, 120
NEW SCREEN
SCREEN 131, 80, 60
SCREEN 131
CLR SCREEN 7
TEXT "a text much wider than its box", 1000000000000, -1000000000000, 12, 0, 7, 4, 20, -1, 0
TEXT "a text much wider than its box", 2, 2, 12, 0, 7, -1000000000, 3000000000, 1, 0
TEXT "item", 40000.5, 2, 12, 0, 7, 70000, -70000, 1, 32768
TEXT "item", -40000, 100000000000000000000, 12, 0, 7, 5, 5, 1, 32768
TEXT "fits", 2, 2, 12, 0, 7, 150, 30, 1, 32768
PRINT "drawn\n"
CLOSE SCREEN
END
