// Text files read from the script's folder (word list, sections, a tab table, a semicolon table) and an
// exported column written to the working folder.
NFORMAT = 1.3
DEFINE PATH "home"
LOAD TEXT "/files_text.words", 1, "a"
PRINT b1, " items: ", DTEXT[1], " ", DTEXT[2], "\n"
LOAD TEXT "/files_text.words", 1, "", -4
PRINT b1, " lines, the fourth: ", DTEXT[1], " weight ", WEIGHT, "\n"
PRINT "section 1: ", FILESTR "/files_text.sections", 1, "|\n"
PRINT "section 2: ", FILESTR "/files_text.sections", 2, "|\n"
STRINGTABLE 1, "/files_text.csv", ";", 10, 11, 0
STRINGTABLE 1, "", ".", 2, 1, 1
STRINGTABLE 1, "", ".", 2, 2, 2
STRINGTABLE 1, "", ".", 3, 1, 3
PRINT b10, " rows, ", b11, " columns: ", s1, " ", s2, " ", s3, "\n"
AIMPORT "/files_text.table", 5, 2
PRINT "column 2: ", a5[-1], " values ", a5[2], " ", a5[3], " ", a5[4], " ", a5[5], "\n"
SIMPORT "/files_text.table", 7, 3, 3
PRINT "cell: ", s7
DEFINE PATH ""
AEXPORT "rt.txt", 5
END
