// CFIR needs a type letter.
CFIR "", 1000, 50, 0, 5, 1
END
