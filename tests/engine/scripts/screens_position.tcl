// SCRNXP and SCRNYP: where a point of the script screen lies on the display, counted from the top left
// of the main display (y of the point that many pixels below the screen's top); without a screen, 0.
NFORMAT = 1.1
PRINT SCRNXP(5), " ", SCRNYP(5), "\n"
SET SCREEN 200, 100, 50, 60
NEW SCREEN
PRINT SCRNXP(0), " ", SCRNXP(25), " ", SCRNYP(0), " ", SCRNYP(40), " ", SCRNYP(100), "\n"
CLOSE SCREEN
END
