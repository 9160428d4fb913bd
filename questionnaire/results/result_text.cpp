#include "questionnaire/results/result_text.h"

#include "questionnaire/ParseUTF8.h"
#include "engine/textcodec.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <cstdlib>
#include <string>

namespace qdf::resultfiles {

QString decodeResultText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return textcodec::decodeUtf8(bytes.mid(3)).value_or(textcodec::decodeMacRoman(bytes.mid(3)));
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder d(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        return d.decode(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
        return d.decode(bytes.mid(2));
    }
    if (std::optional<QString> utf8 = textcodec::decodeUtf8(bytes))
        return *utf8;
    return textcodec::decodeMacRoman(bytes);
}

std::optional<QByteArray> readFileBytes(const QString &path)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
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

bool replaceFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return f.commit();
}

QString file_id(const QString &id, const QString &empty)
{
    QString out;
    out.reserve(id.size());
    for (QChar c : id) {
        const char16_t u = c.unicode();
        const bool safe = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                          u == '_';
        out += safe ? c : QChar(u'_');
    }
    return out.isEmpty() ? empty : out;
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
