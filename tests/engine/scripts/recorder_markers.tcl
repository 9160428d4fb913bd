// The markers of a loaded recording: its MRK500 block holds two intervals, and two more markers set by
// the script make a third. The file itself is only read.
DEFINE PATH "home"
NFORMAT = 1.0
LOAD ZDDFILE "/recorder_markers.zdd"
SETMRK 3, 5001
SETMRK 4, 6000
b3 = 0
ZDDINT 1, 2, 3
PRINT b3, "\n"
b3 = 1
ZDDINT 1, 2, 3
PRINT b1, " ", b2, "\n"
b3 = 2
ZDDINT 1, 2, 3
PRINT b1, " ", b2, "\n"
b3 = 3
ZDDINT 1, 2, 3
PRINT b1, " ", b2, "\n"
END
