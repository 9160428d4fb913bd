// 5.5 lies past the last element of five.
SET ALEN a1, 5
a1[4.9] = 1
a1[5.5] = 1
