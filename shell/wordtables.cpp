// The fixed word tables of the colouring: the statement keywords, value functions and system words of
// the TCL, SPIL and questionnaire languages, in the order the colouring loads them.
#include "shell/syntaxcolour.h"

namespace syntax {

// Holds constant arrays of word literals that the colouring draws on; there are no functions here.
// They form three sets: keywords, numvars and strvars, then the same three with _spl, then
// keywords_qdf alone. A word may stand in two tables of one set: POOL, AUTO and SOUND are in
// keywords and numvars, PATH in keywords and strvars, so its kind depends on the table consulted.
// The array lengths come from the initialisers, so adding a word needs no count changed here. A
// lost comma would join two neighbouring literals into one word without a compile error.
const char *const keywords[] = {
    "ANOVA", "ADDSTATS", "AND", "and", "APPEND", "AUTO", "BEEP", "CLR", "SCREEN", "CLOSE", "ABSTATS", "COPT",
    "BITS", "FOR", "for", "NEXT", "next", "BREAK", "break", "GETCOLTAB", "CONTROLS", "CONTROL", "CIRCLE",
    "DECSKIPZ", "DRAW", "PICTS", "PICT", "SCALES", "DEFINE", "ITEMTYPE", "SACMP", "SLEEP", "HELP", "TOPDF",
    "SML", "LSL", "RESPONSE", "RESPSET", "TEXT", "COLOR", "PATH", "ENDM", "END", "ELSE", "else", "ENDIF",
    "endif", "FADE", "FRAME", "VPATH", "ZDDFILE", "TDMSFILE", "TDMSCHAN", "ST2A", "FFB", "GOTO", "goto",
    "GOSUB", "gosub", "GRAPH", "HIDEC", "ITEM", "INCLUDE", "IFNE", "ifne", "IFEQ", "ifeq", "IFPL", "ifpl",
    "IFMI", "ifmi", "POLY", "FFT", "STYLE", "LAUNCH", "GPIX", "IF", "if", "JOYC", "KILL", "LOOP", "loop",
    "LOAD", "LOCK", "LINE", "MOVE", "NEW", "MACRO", "ZDDGRAPH", "SPIL", "LCD", "BAR", "REC", "ACLR", "ASORT",
    "STRINGTABLE", "MESSAGE", "MTASK", "OUTPUT", "OPTIONS", "ONGOTO", "ongoto", "ONGOSUB", "ongosub", "OR",
    "or", "POOL", "POOL1", "POOL2", "POOL3", "POOL4", "PAUSE", "PLAY", "SOUND", "ZDDINT", "SORT", "REORG",
    "SETMRK", "DELFIL", "OCV", "AFM", "FTFT", "ZDD2EDF", "MONITOR", "WCOPY", "PBPROC2", "PMVIZ", "ABF",
    "AREC", "FRENAME", "FCOPY", "FDELETE", "FMAKEDIR", "PFM", "FRMDIR", "MOVIE2", "MOVIE", "RESET", "RETURN",
    "return", "RESTORE", "RSVP", "SET", "SVOL", "BRATE", "SPORT", "SAVE", "SZDDHD", "CHANPS", "EBUS",
    "CASCADE", "RCHSET", "WCHSET", "CHSET", "CNT2ZDD", "MAKEMOVIE", "SHOWC", "SMARKER", "START", "SPRITEW",
    "SPRITEN", "SPRITES", "SPRITEU", "ONL", "VREC2", "VREC", "RRTIME", "TDMS2ZDD", "RWAV", "WWAV", "CFIR",
    "WROLP", "SREC", "STOP", "SOPT", "SHOW", "STORE", "TABLE", "TICKS", "THEN", "then", "TIMEOUT", "TIMER",
    "USERDATA", "VALUE", "VBLSYNC", "WAIT", "GHEG", "GSHW", "RCARD", "CONL", "XONL", "VBL", "KEYS", "KEY",
    "DEF", "FLUSHSCRN", "FLUSH", "NOTE", "GSVOL", "PLOCK", "PUNLOCK", "SPEAK", "SPUTBS", "ALEN", "NGRAPH",
    "SIPORT", "DFB:", "DFS:", "DFA:", "CHAIN", "TEST", "XLSXW", "XLSXR", "XLSXC", "XLSXX", "XLSXE", "RFTDI",
    "WFTDI", "ETMAP", "MOV2MP4", "TRUNCZDD", "XLSC", "XLSW", "XLSR", "XLSE", "XLSN", "XLSX", "SCLOSE2", "AHP",
    "AABS", "ALP", "AMC", "AMT", "AHR", "AIMPORT", "PRINT", "AHIST", "switch", "case", "default", "ends",
    "print", "SWABF2", "SRABF2", "UTICKS", "DSEND", "ZIPN", "ZIPA", "ZIPC", "UZIPN", "UZIPA", "UZIPC",
    "SIMPORT", "AEXPORT", "UDPO", "UDPR", "UDPW", "UDPC", "UDPS", "UDPD", "ADUMP", "FIR", "SUSPEND", "RESUME",
    "CMPVAL", "CHCORR", "SOPEN2", "SWRITE", "SWRITEN2", "SWRITE2", "SHAND2", "SREAD2", "STBOX2", "SFLUSH",
    "ACOPY", "TRABUF", "COPY2S", "OGL_SETUP", "OGL_DRAW", "OGL_PERS", "OGL_CLR", "OGL_MOVE", "OGL_LINE",
    "OGL_CIRCLE", "OGL_TEXT", "NZDDF", "NZDDC", "SZDDCHN", "SBOX", "ZDD_CMFLGS", "WEBVIEW", "PICSIZ",
    "MOVSIZ", "RDWG", "REQUIRE", "WINDOW", "NORMA", "USBOX", "NOTES", "SNOTE", "SHMEM", "DRWMAP", "SSFOCUS",
    "SMPOS", "ASHUFFLE", "TCPO", "TCPR", "TCPW", "TCPC", "TCPS", "TCPD", "",
};

// The order does not put the longer of two overlapping words first throughout: SCRNXS2 stands
// before SCRNXS, but SCRNXS before SCRNXSMM and POOL before POOL1. A search that accepts the first
// entry a text begins with would stop at the shorter word in such pairs. Underscores belong to the
// word, whether they lead (_SUCC), trail (UDP_) or join (ZDD_SR).
const char *const numvars[] = {
    "SCALE", "GETKEY", "CHKKEY", "MKEY", "CHKFILE", "RAND", "ERROR", "FLOOR", "CEIL", "JOYX", "JOYY", "JOYZ",
    "JOYV", "JOYB", "SCHECK2", "SCHECK", "ASK", "NFORMAT", "XLSXD", "XLSXMR", "XLSXMC", "XLSXMS", "MBRES",
    "TIME", "RTIME", "STIME", "RESPONSE", "AGE", "GENDER", "SCRNXS2", "SCRNYS2", "SCRNXS", "SCRNYS",
    "SCRNFRQ", "SCRNNUM", "SCHOOL", "_SUCC", "G13", "CREF", "CCREF", "RECSTAT", "WIN32", "MRATE2", "SGET2",
    "SBAV2", "INSTR", "SCRNXP", "SCRNYP", "SCRNFREQ", "SCRN2FREQ", "TBOX", "CPUWL", "MRATE", "CPARS", "CHAN",
    "HCHAN", "PCHAN", "LCHAN", "AVG", "STD", "MIN", "MAX", "TND", "INT", "NUM", "ASIN", "SIN", "TAN", "SQRT",
    "COS", "ABS", "SUMM", "CPU", "MOVAV", "PWR", "MTTIME", "MTIME2", "MTIME", "LOGN", "LOG", "XLSMR", "XLSMC",
    "XLSMS", "ZDDRC", "EYETRACK", "TSTAT", "MED", "AIND", "PMAX", "PMIN", "MALVL", "MLVL1", "MLVL2", "GXP",
    "GYP", "GOFFS", "GFLG", "STRNUM", "SOUND", "SPRITE", "MOUSX", "MOUSY", "MOUSB", "AUTO", "POOL", "POOL1",
    "POOL2", "POOL3", "POOL4", "AFLG", "ALVL", "TTIME", "TKEY", "GCHAN", "GIFLG", "GYSCL", "BLOCK", "ZDDCHAN",
    "SKEY2", "ZDO_NMI", "SCRNXSMM", "SCRNYSMM", "SCRNXS2MM", "SCRNYS2MM", "FILE", "HSTRNUM", "VBLCNT",
    "WEIGHT", "MVAL", "STATS", "ASTATS", "RTRIG", "SNDDUR", "UTIME", "UDPN", "TCPN", "UDP_", "CMAX", "CMIN",
    "DWEIGHT", "ZDD", "TDMS", "_CHNS", "_SR", "_NS", "_MXMS", "_STMS", "_CURS", "XLSD", "FNUM", "FUNC",
    "ZDD_CNUM", "ZDD_GFRQ", "ZDD_SR", "ZDD_OF", "ZDD_VERS", "ZDD_MF", "ZDD_DF", "ZDD_YSCL", "ZDD_CFLGS",
    "ZDD_YTICKS", "ZDD_XTICKS", "MS2SR", "SR2MS", "ZDD_VAL", "",
};

// Families with a common prefix are divided between this table and numvars word by word: ZDD_DATE
// and XLSXN are here, ZDD_SR and XLSXD there. ZDO_NM here and ZDO_NMI there differ by one letter.
// The prefix therefore does not tell which table a word belongs to. XLSN is also in keywords.
const char *const strvars[] = {
    "USERID", "NUMSTRX", "MS2HMS", "NUMSTR", "STRTOKL", "STRTOK", "PATH", "SELECT", "DTEXT", "UDPA", "TCPA",
    "FILESTR", "ZDD_NM", "ZDD_UN", "ZDD_DATE", "ENDLINE", "EOL", "ISML", "XLSN", "XLSXN", "XLSXS", "XLSXA",
    "GSTR", "MSRES", "CHNDEF", "ZDD_TIME", "ZDD_DURATION", "TDMSDATE", "TDMSTIME", "TDMSUNIT", "XLSS", "XLSA",
    "ZDRSTAT", "EBS", "HPATH", "FNAM", "FONT", "CTIME", "CDATE", "TAB", "CR", "LF", "DIRPATH", "FEXTENS",
    "ZDO_NM", "FSTR", "IFSTR", "USERSC1", "USERSC2", "USERNM", "USERSN", "",
};

// Upper case only: where keywords has both IF and if, this table has IF alone. Words are classed
// anew for this set: FILE and PWR are in numvars and SELECT in strvars, yet all three are keywords
// here. Shared words such as GOTO and PRINT are separate entries, so a change in one set does not
// reach the other.
const char *const keywords_spl[] = {
    "SETIMRK", "IF", "IFMI", "IFPL", "THEN", "ELSE", "ENDIF", "AND", "OR", "GOTO", "PASS1", "ENDPASS",
    "APPEND", "OUTPUT", "NEWCHANX", "NEWCHAN", "PRINT", "TPRINT", "IMPORT", "FILE", "MATCH", "SELECT", "NOTE",
    "MSGOFF", "CLOSE", "END", "DEFINE", "SETLEN", "RTZD", "TSTSTO", "RTSAV", "RTDLD", "ZDRUN", "ENDNRT",
    "WAIT", "ZDSTOP", "CLRABF", "BEEP", "FTFT", "SOUND", "PWR", "SND", "LCD", "MRKOUT", "SUSPEND", "RESUME",
    "SERIO", "ODPATH", "SETDITEM", "CLRSCR", "DEBUG", "USEPORT", "",
};

// ABS, SIN, SQRT, LOG, CHAN, AIND and RTIME repeat entries of numvars, while FIR changes its kind:
// it is in keywords in the first set and a value word here. RFLAG before RFLAGN is another pair
// with the shorter word first.
const char *const numvars_spl[] = {
    "SCAN", "MATCHNR", "SF", "MULFAC", "DIVFAC", "TYPE", "OFFSET", "SMPTIM", "RESULT", "RTACCU1", "RTACCU2",
    "RTACCU3", "RTACCU4", "TMUX", "RESVD", "FMSK", "INPUT", "HP1", "LP1", "CHAN", "AIND", "TOTSMP", "CURSMP",
    "GLBSCN", "SIZE", "FYRANGE", "ABS", "SIN", "RND", "SQRT", "LOG", "EXPN", "ISQRT", "BSWAP", "SUMABF",
    "ATIME", "FIR", "LP2", "LAYERS", "SLOPE", "STOPF", "RFLAG", "DELAY", "CFTFT", "RSPIKE", "RTIME", "ZDSTAT",
    "TFUNC2", "TFUNC3", "TFUNC4", "RFLAGN", "",
};

// TAB and NUMSTR are also in strvars; BFILNAM and UNIT are in this table alone.
const char *const strvars_spl[] = {
    "BFILNAM", "TAB", "UNIT", "NUMSTR", "",
};

// This set has a single table, so words that numvars holds in the first set, such as SCALE and
// TIME, are keywords here. Short entries lie inside longer ones, as RA does in SRA, SRAE and SRAN,
// so a match has to respect the word's ends.
const char *const keywords_qdf[] = {
    "ENDTXT", "RMRK", "RETRIES", "ASK1", "ASK2", "ASK3", "ASKM", "ASKA", "ASKS", "INPUT", "TIMS", "PRINT",
    "SAN", "SE", "END", "SLEEP", "ATIME", "TIMER", "TIME", "GOP", "RETRY", "OPT", "TOUT", "PTOUT", "PSEL",
    "SKIPH", "SKIPL", "SKIPU", "SKIP", "SRE", "BEEP", "SCALE", "SDIALOG", "FTO", "FSIZ", "BFSIZ", "OKTXT",
    "GTS", "SRH", "SRTH", "SRA", "RLJ", "RL", "SRAE", "SRL", "GOV", "SRN", "SUM", "NORM", "NTAB", "TEST",
    "GPS", "OEXT", "YO", "IFSIZ", "ASKU", "TP", "RA", "PA", "EVENT", "HELP", "SRAN", "HISTO", "POST", "SSIZ", "",
};

} // namespace syntax
