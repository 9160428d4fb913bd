// PLAY MOVIE and PLAY MOVIE2 with an empty name open nothing and the run goes on.
PLAY MOVIE "", 0, 0, -1, -1
SET SCREEN 160, 120
NEW SCREEN
PLAY MOVIE "", 0, 0, -1, -1
PLAY MOVIE "", 10, 10, 100, 100, 1
PLAY MOVIE2 "", 0, 0, -1, -1
PRINT MOVIE, " ", MOVIE2, "\n"
CLOSE SCREEN
PRINT "on", "\n"
END
