// A definition file from the script's folder: its channel descriptions and names, one channel switched
// off in it, and the same definition saved and loaded again.
DEFINE PATH "home"
LOAD DEF "/recorder_loaddef.def"
PRINT CHNDEF[1], "\n"
PRINT CHNDEF[2], "\n"
PRINT CHNDEF[3], "\n"
PRINT "[", ZDO_NM[1], "] [", ZDO_NM[2], "] [", ZDO_NM[3], "]\n"
NFORMAT = 1.0
PRINT CPARS(-1, 4), " ", CPARS(-2, 4), " ", CPARS(-3, 0), "\n"
SAVE DEF "/recorder_loaddef_saved.def"
LOAD DEF "/recorder_loaddef_saved.def"
PRINT CHNDEF[3], "\n"
PRINT "[", ZDO_NM[2], "]\n"
END
