// a comment line: PRINT "not run"
PRINT "one\n"
/* a block comment
PRINT "hidden\n"
*/
   // an indented comment
	// one behind a tab
PRINT "two\n"
