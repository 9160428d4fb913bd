PRINT "main 1\n"
INCLUDE "/include_part.inc"
PRINT "main 2\n"
// INCLUDE "/include_comment.inc" is pasted although it stands in a comment
PRINT "main 3\n"
