// A steepness of 3 with four layers is too steep for the first layer: the design is refused.
SET ALEN a5, 32
a5 = 4, 3, 1, 0, 1, 10
FTFT 0, 5
END
