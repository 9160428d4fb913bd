// Result files in the working folder: a table with the number format and line ends, appended rows, a
// copy, one file appended to another, renames, deletions and folders.
OUTPUT "result.txt"
SAVE "trial", TAB, "rt", ENDLINE
FOR b1 1 3 1
SAVE b1, TAB, b1 * 1.5, ENDLINE
NEXT
CLOSE OUTPUT
NFORMAT = 6.2
APPEND "result.txt"
SAVE "mean", TAB, 3, ENDLINE
ENDLINE = "\n"
SAVE "end", ENDLINE
CLOSE OUTPUT
FCOPY "result.txt", "copy.txt"
APPEND "result.txt", "copy.txt"
FMAKEDIR "sub"
FRENAME "copy.txt", "sub/both.txt"
FRENAME "result.txt", "sub/both.txt"
OUTPUT "gone.txt"
CLOSE OUTPUT
DELFIL "gone.txt"
FRMDIR "sub"
NFORMAT = 1.0
PRINT CHKFILE "result.txt", " ", CHKFILE "copy.txt", " ", CHKFILE "gone.txt", " ", CHKFILE "sub", "\n"
PRINT FILESTR "sub/both.txt", 999999, " lines, line 5: ", FILESTR "sub/both.txt", 5, "\n"
END
