// A movie file that cannot be opened ends the run with the file error; the slot stays closed.
PRINT MOVIE, " ", MOVIE2, "\n"
STOP MOVIE
STOP MOVIE2
PRINT "before", "\n"
PLAY MOVIE "missing.mp4", 0, 0, -1, -1
PRINT "not reached", "\n"
END
