// A blank behind the combining operator leaves an expression, and a2 is none.
SET ALEN a1, 3
SET ALEN a2, 3
SET ALEN a3, 3
a3 = a1 - a2
