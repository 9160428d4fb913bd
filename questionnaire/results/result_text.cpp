#include "questionnaire/results/result_text.h"

#include "questionnaire/ParseUTF8.h"
#include "questionnaire/own_files.h"
#include "engine/script_file.h"
#include "engine/textcodec.h"
#include "engine/whole_file.h"
#include "engine/xls_layer.h"
#include "platform/command_line.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <string>
#include <utility>

namespace qdf::resultfiles {

QString decodeResultText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return textcodec::decodeUtf8(bytes.mid(3)).value_or(textcodec::decodeMacRoman(bytes.mid(3)));
    if (std::optional<QString> utf16 = textcodec::decodeUtf16ByMark(bytes))
        return *utf16;
    if (std::optional<QString> utf8 = textcodec::decodeUtf8(bytes))
        return *utf8;
    return textcodec::decodeMacRoman(bytes);
}

std::optional<QByteArray> readFileBytes(const QString &path)
{
    // Result files and questionnaires are texts: a device or a pipe in their place is refused.
    if (path.isEmpty())
        return std::nullopt;
    return read_script_file(path, MAX_TEXT_FILE_BYTES);
}

std::optional<QString> readResultFile(const QString &path)
{
    const std::optional<QByteArray> bytes = readFileBytes(path);
    if (!bytes)
        return std::nullopt;
    return decodeResultText(*bytes);
}

std::optional<QString> readUtf8File(const QString &path)
{
    std::optional<QByteArray> bytes = readFileBytes(path);
    if (!bytes)
        return std::nullopt;
    if (bytes->startsWith("\xEF\xBB\xBF"))
        bytes->remove(0, 3);
    return textcodec::decodeUtf8(*bytes);
}

QByteArray encodeUtf16LE(const QString &text)
{
    QByteArray out;
    out.reserve(2 + text.size() * 2);
    out.append("\xFF\xFE", 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        out.append(char(u & 0xFF));
        out.append(char(u >> 8));
    }
    return out;
}

namespace {
QStringList unwritten;
QList<ResultFile> resultFiles;
}

bool replaceFile(const QString &path, const QByteArray &bytes)
{
    QString reason;
    if (replace_file_with(path, bytes, &reason))
        return true;
    noteUnwritten(path, reason);
    return false;
}

bool commitResultFile(WholeFile &file, const QByteArray &bytes)
{
    if (file.write(bytes) == bytes.size() && file.commit())
        return true;
    noteUnwritten(file.fileName(), file.errorString());
    file.cancelWriting();
    return false;
}

void noteUnwritten(const QString &path, const QString &reason)
{
    unwritten.append(command_line::shown_path(path) + QStringLiteral(": ") + reason);
}

QStringList takeUnwritten()
{
    return std::exchange(unwritten, QStringList());
}

void noteResultFile(const QString &path, bool written)
{
    for (ResultFile &f : resultFiles)
        if (f.path == path) {
            f.written = written;
            return;
        }
    resultFiles.append(ResultFile{path, written});
}

QList<ResultFile> takeResultFiles()
{
    return std::exchange(resultFiles, QList<ResultFile>());
}

namespace {

// The reason given for the one of a table and its workbook that stays as it was because the other could
// not be written.
QString keptForTwin(const QString &other, const char *how)
{
    return QStringLiteral("%1, because %2 could not be written (a table and its workbook always hold the same run)")
        .arg(QLatin1String(how), command_line::shown_path(other));
}

// The process's workbook as the bytes of its file; the reason when it cannot be laid out.
std::optional<QByteArray> workbookBytes(QString &reason)
{
    if (xls.sheetCount() == 0) {
        reason = QStringLiteral("the workbook has no sheet"); // spreadsheet programs refuse one
        return std::nullopt;
    }
    QByteArray bytes;
    const bool laidOut = xls.writeFile([&bytes](const uint8_t *data, size_t size) {
        bytes.append(reinterpret_cast<const char *>(data), qsizetype(size));
        return true;
    });
    if (!laidOut) {
        reason = QStringLiteral("the file cannot be written");
        return std::nullopt;
    }
    return bytes;
}

} // namespace

bool writeTableWithWorkbook(WholeFile &table, const QByteArray &bytes, const QString &workbookPath)
{
    const QString tablePath = table.fileName();
    // XLSC with a negative count switched the spreadsheet layer off: the workbook is not written.
    if (xls_lib > 0) {
        const bool written = commitResultFile(table, bytes);
        noteResultFile(tablePath, written);
        return written;
    }
    const auto neither = [&](const QString &failed, const QString &reason) {
        table.cancelWriting();
        const QString other = failed == tablePath ? workbookPath : tablePath;
        noteUnwritten(failed, reason);
        noteUnwritten(other, keptForTwin(failed, "left as it was"));
        noteResultFile(tablePath, false);
        noteResultFile(workbookPath, false);
        return false;
    };

    // Both files' whole new content first: a failure here (a full disk, a pipe or a folder in a file's
    // place) leaves both files untouched.
    if (table.write(bytes) != bytes.size())
        return neither(tablePath, table.errorString());
    QString reason;
    const std::optional<QByteArray> book = workbookBytes(reason);
    if (!book)
        return neither(workbookPath, reason);
    WholeFile bookFile(workbookPath);
    if (!bookFile.open(QIODevice::WriteOnly) || bookFile.write(*book) != book->size()) {
        reason = bookFile.errorString();
        bookFile.cancelWriting();
        return neither(workbookPath, reason);
    }

    // Both files' locks before either is put in place (the table's first, in every program of this family,
    // so that two of them never wait for each other): a write in place waits here for another program's
    // lock of its file, and a lock refused (not let go in time, the wait cancelled, or the run stopped
    // meanwhile) leaves both files as they were. A replacement by the rename takes none.
    if (!table.takeLock()) {
        reason = table.errorString();
        bookFile.cancelWriting();
        return neither(tablePath, reason);
    }
    if (!bookFile.takeLock()) {
        reason = bookFile.errorString();
        bookFile.cancelWriting();
        return neither(workbookPath, reason);
    }

    // What puts the table back should the workbook still not follow it (a full disk): the table's content
    // now, or no file where there is none.
    const QFileInfo tableNow(tablePath);
    const bool tableThere = tableNow.exists();
    const std::optional<QByteArray> tableBefore = tableThere ? readFileBytes(tablePath) : std::nullopt;
    const QString tableReached = tableThere ? QString() : replaceable_target(tablePath);
    if (!table.commit()) {
        reason = table.errorString();
        bookFile.cancelWriting();
        return neither(tablePath, reason);
    }
    if (bookFile.commit()) {
        noteResultFile(tablePath, true);
        noteResultFile(workbookPath, true);
        return true;
    }
    noteUnwritten(workbookPath, bookFile.errorString());
    bool putBack = false;
    if (!tableThere) {
        putBack = !tableReached.isEmpty() && QFile::remove(tableReached);
        if (!putBack)
            reason = QStringLiteral("it cannot be removed");
    } else if (!tableBefore) {
        reason = QStringLiteral("what it held before cannot be read");
    } else {
        putBack = replace_file_with(tablePath, *tableBefore, &reason);
    }
    if (putBack) {
        noteUnwritten(tablePath, keptForTwin(workbookPath, tableThere ? "put back as it was" : "removed again, as there was none"));
        noteResultFile(tablePath, false);
        noteResultFile(workbookPath, false);
        return false;
    }
    // The table holds the new run and the workbook the earlier one: said so, since it could not be undone.
    note_file_problem(QStringLiteral("cannot put back %1 as it was (%2 could not be written): %3; it holds this run, %2 "
                                     "does not")
                          .arg(command_line::shown_path(tablePath), command_line::shown_path(workbookPath), reason));
    noteResultFile(tablePath, true);
    noteResultFile(workbookPath, false);
    return true;
}

int32_t pieceInt(QStringView piece) { return int_value(piece); }

double pieceNumber(QStringView piece)
{
    // Only the leading number: blanks, a sign, digits with one point and an exponent, read in the C
    // locale whatever the station's own.
    qsizetype i = 0;
    while (i < piece.size() && (piece.at(i) == u' ' || piece.at(i) == u'\t'))
        ++i;
    std::string digits;
    for (; i < piece.size() && digits.size() < 64; ++i) {
        const char16_t u = piece.at(i).unicode();
        if (!((u >= '0' && u <= '9') || u == '.' || u == '-' || u == '+' || u == 'e' || u == 'E'))
            break;
        digits += char(u);
    }
    // strtod stops at the first character that does not continue a number ("1-2" gives 1); nan and inf
    // need letters that never reach it.
    return digits.empty() ? 0.0 : std::strtod(digits.c_str(), nullptr);
}

} // namespace qdf::resultfiles
