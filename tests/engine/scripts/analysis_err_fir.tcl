// A filter number of 0 sets up no online filter: the run ends with the array error.
SET ALEN a1, 3
a1 = 32767, 1, 1
FIR 0, 1, 1, 0, 0
END
