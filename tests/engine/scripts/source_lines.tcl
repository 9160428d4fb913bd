// Lines as the compiler reads them: a macro called above its indented definition, empty lines and an
// indented comment, and a runtime error whose line is counted across them; the last line has no line feed.
NFORMAT = 1.0
b1 = TWICE 21
PRINT b1, "\n"

   MACRO "TWICE" b10
MBRES = b10 * 2
ENDM

    // an indented comment

SET ALEN a1, 5
b2 = TWICE 2
PRINT "before ", b2, "\n"
a1[b2 + 2] = 1
PRINT "never\n"