// The small text rules that the result export, the converters and the upload share: how a result file
// is read, how the tables are written back in UTF-16, how an id may stand in a file name, and the
// integer and number readers of a table piece.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>

class WholeFile;

namespace qdf::resultfiles {

// The texts that readers of results take from files written on any station: a byte-order mark decides
// first (UTF-8, UTF-16 little- or big-endian), then valid UTF-8, then Mac Roman, which reads every byte.
// A file that merely happens to be valid Mac Roman no longer hides a UTF-8 file.
QString decodeResultText(const QByteArray &bytes);
// The file read whole and decoded so; nothing when it cannot be read.
std::optional<QString> readResultFile(const QString &path);
// The file read whole as strict UTF-8 (a UTF-8 byte-order mark is dropped); nothing when it cannot be
// read or is not UTF-8.
std::optional<QString> readUtf8File(const QString &path);
// The file's bytes; nothing when it cannot be read.
std::optional<QByteArray> readFileBytes(const QString &path);

// UTF-16 little-endian with its byte-order mark, the same on every platform.
QByteArray encodeUtf16LE(const QString &text);
// Writes the bytes in place of the file (through the whole-file writer, so a failed write leaves the old
// file); false when it could not be written, the failure then noted for takeUnwritten().
bool replaceFile(const QString &path, const QByteArray &bytes);
// Writes the bytes to an opened whole-file writer and commits it; false with the failure noted.
bool commitResultFile(WholeFile &file, const QByteArray &bytes);
// A result file that could not be written, noted as "<path>: <the system's words>".
void noteUnwritten(const QString &path, const QString &reason);
// The result files not written since the last call, in order; the runner and TEST tell each of them.
QStringList takeUnwritten();

// A result table and its workbook always hold the same run: both are written, or neither is. The table's
// new bytes go to its opened writer and the process's workbook to a writer of its own, so that neither file
// changes before both hold their whole new content; then both files' locks are taken (a write in place
// waits for another program's lock of its file there), and neither file is put in place while a lock is
// refused; then the table is put in place and the workbook after it. A workbook that still cannot follow a
// table put in place has the table put back as it was (or removed, where there was none). Each file not written is noted with its reason, the one left as it was because of the
// other with the other's name. True when the table holds the new run (a table that could not be put back
// too, told as such). With the spreadsheet layer switched off (XLSC with a negative count) the table is
// written alone, as that switch asks.
bool writeTableWithWorkbook(WholeFile &table, const QByteArray &bytes, const QString &workbookPath);

// What became of a result file a conversion or export was meant to write: written (it holds the new
// results) or not (it is as it was). A later note of the same file counts.
struct ResultFile {
    QString path;
    bool written = false;
};
void noteResultFile(const QString &path, bool written);
// The notes since the last call, in the order the files were first noted; the runner names the files of a
// run that were written and those that were not.
QList<ResultFile> takeResultFiles();

// The integer of a piece: its leading decimal number with an optional sign, leading blanks skipped, 0
// without one (as C's atoi reads it, held to 32 bits).
int32_t pieceInt(QStringView piece);
// The number of a piece for a number cell: its leading decimal number, fraction and exponent included
// ("2.75" gives 2.75); 0 without one.
double pieceNumber(QStringView piece);

} // namespace qdf::resultfiles
