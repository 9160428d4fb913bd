// Command 0 names its parameter array: without one the run ends with the index error.
SET ALEN a1, 32
FTFT 0
END
