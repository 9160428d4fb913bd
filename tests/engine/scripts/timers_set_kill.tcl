// SET TIMER counts a variable down in the background pass; SET TIMER with no time clears it.
b5 = 99
SET TIMER 1, 5, 0, 0
PRINT "cleared ", b5, "\n"
SET TIMER 1, 5, 5000, 0
TICKS 20
IF b5 > 0
AND b5 < 5000
THEN
  PRINT "counting\n"
ENDIF
SET TIMER 0, 0, 0, 0
// KILL AUTO removes the automatic variables: the variable stands still afterwards.
b7 = 0
AUTO 1, 7, 1, 0, 1000000, 1, 0
TICKS 20
IF b7 > 0 PRINT "stepping\n"
KILL AUTO
b8 = b7
TICKS 20
IF b7 = b8 PRINT "stopped\n"
// A sound slot outside 1 .. 32 ends the run with the index error.
PLAY SOUND "none.wav", 1, 100
PRINT "not reached\n"
END
