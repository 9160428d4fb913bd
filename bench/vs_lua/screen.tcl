// Start-up with a screen: a screen opens (offscreen without a display), is cleared and closes.
SET SCREEN 160, 120
NEW SCREEN
CLR SCREEN 7
CLOSE SCREEN
END
