// Pools: a shuffled fill hands out 1 to 10 once each, counted in its variable; then 0.
NFORMAT = 1.0
POOL2 -10, 5
b1 = 0
b2 = 1
b3 = POOL2
b1 = b1 + b3
b2 = b2 * b3
b3 = POOL2
b1 = b1 + b3
b2 = b2 * b3
b3 = POOL2
b1 = b1 + b3
b2 = b2 * b3
b3 = POOL2
b1 = b1 + b3
b2 = b2 * b3
b3 = POOL2
b1 = b1 + b3
b2 = b2 * b3
b3 = POOL2
b1 = b1 + b3
b2 = b2 * b3
b3 = POOL2
b1 = b1 + b3
b2 = b2 * b3
b3 = POOL2
b1 = b1 + b3
b2 = b2 * b3
b3 = POOL2
b1 = b1 + b3
b2 = b2 * b3
b3 = POOL2
b1 = b1 + b3
b2 = b2 * b3
PRINT "sum ", b1, " product ", b2, " drawn ", b5, " next ", POOL2, "\n"
POOL1 -4, -1, -1
PRINT "ordered ", POOL1, POOL1, POOL1, POOL1, POOL1, " counter ", b1, "\n"
b1 = 2
PRINT "rewound to 3: ", POOL1, "\n"
POOL3 -3000, 7
PRINT "too many: ", POOL3, "\n"
SET ALEN a1, 3
a1 = 1.5, 2.5, 3.5
ASHUFFLE 1, 3
SORT a1
NFORMAT = 1.1
PRINT "shuffled ", a1[1], " ", a1[2], " ", a1[3], "\n"
