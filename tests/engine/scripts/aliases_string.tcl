DFS: "greeting"
greeting = "hi"
who = "there"
DFS: "first" 1
first = "one"
place:2 = "two"
PRINT greeting + " " + who + " " + s1 + " " + s2 + "\n"
place = "again"
PRINT s2 + "\n"
