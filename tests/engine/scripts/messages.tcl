// MESSAGE formats its one number safely; REQUIRE only warns; BEEP plays "Frog".
MESSAGE "value %5.2f ok", 3.14159
MESSAGE "no conversion, 100% sure", 7
MESSAGE "two %f and %f", 1
MESSAGE "a text %s", 1
REQUIRE 0.5
REQUIRE 99
BEEP 3
PRINT "still running\n"
