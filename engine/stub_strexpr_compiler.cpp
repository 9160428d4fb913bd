// Stand-in until the string-expression compiler lands: a double-quoted literal only.
#include "TCL_COMPILER.h"
#include "TCL_EXECUTE.h"

void TCL_COMPILER::getstr(const QString &line, LineRange &range)
{
    while (range.location < line.size() && line.at(range.location) == u' ')
        ++range.location;
    if (range.location >= line.size() || line.at(range.location) != u'"') {
        g_error = STR_ERROR;
        return;
    }
    const qsizetype close = line.indexOf(u'"', range.location + 1);
    // The last slot of the string table is never filled here: once strcount reaches NUM_STRINGS -
    // 1 the literal is refused.
    if (close < 0 || strcount >= NUM_STRINGS - 1) {
        g_error = STR_ERROR;
        return;
    }
    tcle->strings[strcount] = line.mid(range.location + 1, close - range.location - 1);
    emit16(I_IMMS);
    // The slot number follows its opcode, and only then does strcount move on. With "ab",5 read
    // from position 0, close is 3, the text is ab, and the range ends at 5, behind the comma.
    emit16(strcount++);
    range.location = int(close + 1);
    while (range.location < line.size() && line.at(range.location) == u' ')
        ++range.location;
    if (range.location < line.size() && line.at(range.location) == u',')
        ++range.location;
}
