// The DEF definition file: its text reader, which fills the loaded definition (olpars, tadds, olindex and
// the further definition state of topt_zd.h), its writer, the one-line channel description and the
// exchange of channel sets with script arrays.
#pragma once

#include "engine/TCL_structs.h"
#include "recorder/topt_zd.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

// Most bytes of a definition file that are read.
constexpr int DEF_TEXT_MAX = 65535;
// Channels a definition counts: 80 for the recorder family, 22 for the others.
constexpr int DEF_SMALL_CHANNELS = 22;
// Channel lines a definition of those other families holds when written: one fewer than are counted.
constexpr int DEF_SMALL_WRITTEN_CHANNELS = 21;
// Channels written for family 87.
constexpr uint16_t FAMILY_87 = 87;
constexpr int FAMILY_87_CHANNELS = 5;
// The kind whose presence keeps bit 4 of SYSF2.
constexpr uint8_t KIND_SERIAL_INPUT = 0x86;

namespace ZDUtils {
// Reads a definition file into the loaded definition: 0, or -1 when the file does not open (the tables
// are then unchanged). The flags are accepted and not used.
int32_t LoadDef(const QString &path, int16_t flags);
// Writes the loaded definition: 0; -1 when the file cannot be created; -2 when no definition is loaded.
int32_t _writdef(const QString &path);
} // namespace ZDUtils

// The reader behind LoadDef, on a file's text (only the first DEF_TEXT_MAX bytes count).
void load_def_text(const QByteArray &text);
// The writer's text for a file named `name`, written at `when`; empty without a definition.
QByteArray def_text(const QByteArray &name, const QDateTime &when);

// One line of a definition text with its line end (CR, LF or CR LF; none at the end of the text).
struct DefLine {
    QByteArray text;
    QByteArray end;
};
// The lines of a definition text; a line feed ends a line as a carriage return does.
QList<DefLine> def_lines(const QByteArray &text);

// The one-line description of definition channel i (from 0), or "error" without a definition.
QByteArray getchndef(int16_t i);

// The 8 channel sets into a script array of 128 numbers: the definition's (flag not 0) or the recording's.
void ReadChSet(ABUFF &a, int16_t flag);
// A script array's first 128 numbers into the definition's (flag not 0) or the recording's channel sets;
// 0 when the array has no storage or for the definition, else the result of rewriting the recording's
// CHSET8 block.
int32_t WriteChSet(ABUFF &a, int16_t flag);

// One number of a definition line from pos on (hexadecimal after "$", else decimal; 0 when it does not
// parse); pos moves behind it. A token ends at a space, a CR or a "-".
uint32_t _nxtbyt(const char *&pos, const char *end);
