/*
 * Turns file bytes into QString and back to Mac Roman. The strict decoders return nothing when the
 * bytes do not fit, which lets the chains try one encoding after another; the table decoders
 * accept any byte and so can end a chain. The two readers fetch the bytes, then hand them to the
 * chain the caller picked. Nothing here keeps state between calls.
 */
#include "engine/textcodec.h"

#include "engine/script_file.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace textcodec {

namespace {

// Mac Roman, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> MAC_ROMAN_HIGH = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// ISO Latin-2, bytes 0xA0 to 0xFF.
constexpr std::array<char16_t, 96> LATIN2_HIGH = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7,
    0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,
    0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Code page 437, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> CP437_HIGH = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Bytes 0x80 to 0x9F are control codes in the ISO Latin sets and hardly occur in real text, so one
// of them is taken as a sign of another encoding.
bool holdsC1Controls(const QByteArray &bytes)
{
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b <= 0x9F)
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error, instead of holding it
    // back for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy proxy, and the conversion to QString does the work. With auto here,
    // hasError() would be asked before anything was decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> decodeLatin1(const QByteArray &bytes)
{
    if (holdsC1Controls(bytes))
        return std::nullopt;
    return QString::fromLatin1(bytes);
}

std::optional<QString> decodeLatin2(const QByteArray &bytes)
{
    if (holdsC1Controls(bytes))
        return std::nullopt;
    // One byte gives exactly one character, so the size is known beforehand and the loop
    // overwrites every uninitialised position.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (char c : bytes) {
        // char may be signed, and without the cast a high byte would be negative and index before
        // the table. Byte 0xA1 gives index 1, U+0104.
        auto b = static_cast<unsigned char>(c);
        *out++ = b < 0xA0 ? QChar(b) : QChar(LATIN2_HIGH[b - 0xA0]);
    }
    return text;
}

namespace {
// Shared by the two sets whose lower half is ASCII. Byte 0x80 takes entry 0 of the table passed
// in: U+00C4 for Mac Roman, U+00C7 for code page 437.
QString decodeHighTable(const QByteArray &bytes, const std::array<char16_t, 128> &high)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        *out++ = b < 0x80 ? QChar(b) : QChar(high[b - 0x80]);
    }
    return text;
}
} // namespace

QString decodeMacRoman(const QByteArray &bytes) { return decodeHighTable(bytes, MAC_ROMAN_HIGH); }

// Runs the decoding table backwards: U+00C5 is found at index 1 and becomes byte 0x81. A character
// without an entry becomes "?", and one outside the basic plane becomes two, as each surrogate is
// looked up on its own.
QByteArray encodeMacRoman(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out.append(char(u));
            continue;
        }
        const auto it = std::find(MAC_ROMAN_HIGH.begin(), MAC_ROMAN_HIGH.end(), u);
        out.append(it == MAC_ROMAN_HIGH.end() ? '?' : char(0x80 + (it - MAC_ROMAN_HIGH.begin())));
    }
    return out;
}

QString decodeCp437(const QByteArray &bytes) { return decodeHighTable(bytes, CP437_HIGH); }

std::optional<QString> decodeUtf16LE(const QByteArray &bytes)
{
    // UTF-16 units are two bytes wide, so an odd length cannot be whole text.
    if (bytes.size() % 2)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The mark alone decides: without one the result is none, and with one the text is returned with
// no error check, so the chains go no further.
std::optional<QString> decodeUtf16ByMark(const QByteArray &bytes)
{
    QStringDecoder::Encoding encoding;
    if (bytes.startsWith("\xFF\xFE"))
        encoding = QStringDecoder::Utf16LE;
    else if (bytes.startsWith("\xFE\xFF"))
        encoding = QStringDecoder::Utf16BE;
    else
        return std::nullopt;
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    // The mark has been matched, so at least two bytes exist to slice off; a file holding just the
    // mark gives an empty text.
    return QString(decoder.decode(QByteArrayView(bytes).sliced(2)));
}

// The order runs from the strictest test to the loosest. A lone byte 0xE9 after "caf" fails as
// UTF-8 and is é in Latin-1; byte 0x8E there is a C1 control, so Mac Roman takes it, also as é.
// Mac Roman placed earlier would accept everything and hide the steps after it.
QString decodeDocumentText(const QByteArray &bytes)
{
    if (auto t = decodeUtf16ByMark(bytes))
        return *t;
    if (auto t = decodeUtf8(bytes))
        return *t;
    if (auto t = decodeLatin1(bytes))
        return *t;
    return decodeMacRoman(bytes);
}

// Differs from the document chain only in its third step: byte 0xB1 becomes ą (U+0105) here, where
// Latin-1 would give ±.
QString decodeAutostartSource(const QByteArray &bytes)
{
    if (auto t = decodeUtf16ByMark(bytes))
        return *t;
    if (auto t = decodeUtf8(bytes))
        return *t;
    if (auto t = decodeLatin2(bytes))
        return *t;
    return decodeMacRoman(bytes);
}

namespace {

// Only Utf8Only can fail on the bytes themselves, since the other two chains end in Mac Roman.
std::optional<QString> decodeByChain(const QByteArray &bytes, Chain chain)
{
    switch (chain) {
    case Chain::Utf8Only:
        return decodeUtf8(bytes);
    case Chain::Document:
        return decodeDocumentText(bytes);
    case Chain::Autostart:
        return decodeAutostartSource(bytes);
    }
    return std::nullopt;
}

} // namespace

// None means either that the file could not be read or that the chain refused its bytes. Only the
// reading step is given why, so a refused decoding adds no reason of its own.
std::optional<QString> readTextFile(const QString &path, Chain chain, QString *why)
{
    const std::optional<QByteArray> bytes = read_script_file(path, MAX_TEXT_FILE_BYTES, why);
    if (!bytes)
        return std::nullopt;
    return decodeByChain(*bytes, chain);
}

std::optional<QString> readScriptFile(const QString &path, Chain chain)
{
    const std::optional<QByteArray> bytes = read_script_file(path);
    if (!bytes)
        return std::nullopt;
    return decodeByChain(*bytes, chain);
}

// Both CR LF and a lone CR become one LF: "a\r\nb\rc" turns into "a\nb\nc". Text without any CR
// comes back unchanged.
QString normaliseLineEnds(const QString &text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            out += QLatin1Char('\n');
            // The LF of a pair is skipped because its CR has already written the line end;
            // otherwise each such line would be followed by an empty one.
            if (i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace textcodec
