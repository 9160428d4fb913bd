// A table of 3 x 5 does not fit into 12 elements.
SET ALEN a1, 12
ASORT 1, 1, 3, 5
