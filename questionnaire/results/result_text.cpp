#include "questionnaire/results/result_text.h"

#include "questionnaire/ParseUTF8.h"
#include "engine/script_file.h"
#include "engine/textcodec.h"
#include "engine/whole_file.h"
#include "engine/xls_layer.h"

#include <QFile>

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

void saveWorkbook(const QString &path)
{
    QString reason;
    if (xls_save(QFile::encodeName(path), &reason) != 0)
        noteUnwritten(path, reason);
}

void noteUnwritten(const QString &path, const QString &reason)
{
    unwritten.append(path + QStringLiteral(": ") + reason);
}

QStringList takeUnwritten()
{
    return std::exchange(unwritten, QStringList());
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
