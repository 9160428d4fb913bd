// A statistics slot beyond the 40 script slots is refused.
ADDSTATS 41, 1
END
