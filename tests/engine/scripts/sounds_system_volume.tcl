// PLAY SOUND with slot 0 plays the system sound "Frog" at the absolute value of the volume, in percent.
PLAY SOUND "ignored.wav", 80, 0
PLAY SOUND "", -12.5, 0
PLAY SOUND "", 100, 0
PRINT "on\n"
END
