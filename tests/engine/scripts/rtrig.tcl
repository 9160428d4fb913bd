// The beat flag reads what RTRIG stores: scripts clear it with RTRIG = 0 after reading it.
RTRIG = 1
PRINT RTRIG, "\n"
RTRIG = 0
PRINT RTRIG, "\n"
END
