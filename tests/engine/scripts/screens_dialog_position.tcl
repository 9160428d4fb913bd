// The choosers a script opens are placed in screen coordinates: the script point (x, y from the top of
// the script screen) of the screen's window, counted from the top left of the main display. Without a
// screen's window the point stays as the script gives it.
SET SCREEN 200, 100, 50, 60
NEW SCREEN
SBOX "Port", 10, 20, 3, 1, 4, 5, 2
USBOX "Subjects", "/subjects", 30, 40, 2
CHSET 5, 99, 4, 0
CLOSE SCREEN
SBOX "Port", 10, 20, 3, 1, 4, 5, 2
END
