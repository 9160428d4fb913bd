// Alias arrays are declared by SET ALEN and take every form the numbered arrays take.
NFORMAT = 1.0
SET ALEN ring, 4
ring = 1, 2, 3, 4, 5
PRINT "ring ", ring[1], ring[2], ring[3], ring[4], "\n"
SET ALEN copy, 4
copy = ring
copy += ring
PRINT "copy ", copy[1], copy[2], copy[3], copy[4], "\n"
SET ALEN a1, 4
a1 = ring * 3
PRINT "a1 ", a1[1], " ", a1[4], "\n"
copy = a1 -ring
PRINT "copy ", copy[1], " ", copy[4], "\n"
SORT ring
PRINT "sorted ", ring[1], ring[2], ring[3], ring[4], "\n"
ring[2] = 7
CLR copy
PRINT "ring ", ring[2], " copy ", copy[1], " size ", copy[-1], "\n"
