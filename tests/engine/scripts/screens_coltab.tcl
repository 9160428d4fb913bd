// The built-in colour table as a 16 x 16 grid of filled squares (entry 0 at the top left, then row by
// row) under a line of text, drawn into a picture buffer of the screen's size and read back with GPIX:
// the middle of chosen squares, and the rows above, inside and below the text, whose point is the
// bottom left of its line (y counted down from the top).
NFORMAT = 1.3
SET SCREEN 500, 540, 100, 100, "Colour table"
NEW SCREEN
SCREEN 1, 500, 540
CLR SCREEN 7
TEXT "Colour table 0 to 255 (Agy)", 10, 40, 24, 0, -1
FOR b1 0 255 1
b2 = FLOOR(b1/16)
b3 = 0-b2*16+b1
FRAME b3*30+10, b2*30+60, 28, 28, b1, b1, 0
NEXT
SET ALEN a1, 4
SET ALEN a2, 17
a2 = 0, 1, 7, 8, 15, 16, 31, 39, 47, 55, 56, 61, 64, 79, 127, 128, 255
FOR b4 1 17 1
b1 = a2[b4]
b2 = FLOOR(b1/16)
b3 = 0-b2*16+b1
GPIX 1, 1, b3*30+24, b2*30+74
PRINT b1, ": ", a1[1], " ", a1[2], " ", a1[3], "\n"
NEXT
// Above the text, the text itself, below it down to the grid, and the white gap between two squares.
GPIX 1, 1, 0, 0, 500, 8
PRINT "above: ", a1[1], " ", a1[2], " ", a1[3], "\n"
GPIX 1, 1, 10, 20, 300, 16
IF a1[1] < 0.95 PRINT "text: ink\n"
GPIX 1, 1, 0, 40, 500, 20
PRINT "below: ", a1[1], " ", a1[2], " ", a1[3], "\n"
GPIX 1, 1, 38, 60, 2, 480
PRINT "gap: ", a1[1], " ", a1[2], " ", a1[3], "\n"
CLOSE SCREEN
END
