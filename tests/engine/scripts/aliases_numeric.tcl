NFORMAT = 1.0
DFB: "count" 5
count = 3
PRINT b5, "\n"
DFB: "own"
own = 7
PRINT own + b5, "\n"
total = 10
total += 5
PRINT total, "\n"
x:12 = 4
PRINT b12, " ", x, "\n"
x:12 *= 2
PRINT b12, "\n"
DFA: "samples" 3
DFS: "label"
label = "text"
PRINT label, "\n"
