#include "engine/text_files.h"

#include "engine/TCL_structs.h"
#include "engine/arrays.h"
#include "engine/convert.h"
#include "engine/script_file.h"
#include "engine/string_functions.h"
#include "engine/textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

std::optional<QList<QStringList>> stables[NUM_STABLES];

namespace {

// The longest line FileStr gives without being asked for whole lines, and the longest whole text.
constexpr qsizetype FILESTR_LINE_CUT = 256;
constexpr qsizetype FILESTR_WHOLE_MAX = 2048;
// FileStr's selector for the number of lines, and its bit that skips the escape translation.
constexpr int64_t FILESTR_LINE_COUNT = 999999;
constexpr int64_t FILESTR_RAW = int64_t(1) << 30;
// SIMPORT reads lines into a buffer of this many bytes: a piece holds at most one byte less (the last
// one held the terminating zero of old).
constexpr qsizetype SIMPORT_BUFFER = 1024;
constexpr qsizetype SIMPORT_PIECE = SIMPORT_BUFFER - 1;

// A text a script names, read whole: a regular file of at most MAX_TEXT_FILE_BYTES.
std::optional<QByteArray> read_bytes(const QString &path, qint64 maxBytes = MAX_TEXT_FILE_BYTES)
{
    return read_script_file(path, maxBytes);
}

// The text of a file read as UTF-8, else as Mac Roman (which takes any bytes).
std::optional<QString> read_utf8_or_mac_roman(const QString &path)
{
    const std::optional<QByteArray> bytes = read_bytes(path);
    if (!bytes)
        return std::nullopt;
    if (std::optional<QString> t = textcodec::decodeUtf8(*bytes))
        return t;
    return textcodec::decodeMacRoman(*bytes);
}

// The first n characters of s, never ending inside a surrogate pair.
QString cut_characters(const QString &s, qsizetype n)
{
    if (s.size() <= n)
        return s;
    if (n > 0 && s.at(n - 1).isHighSurrogate())
        --n;
    return s.left(n);
}

// The integer value of a text's leading digits (after blanks and a sign), 0 without any.
int leading_int(const QString &s)
{
    return int(std::clamp(leadingNumber(s), -1e9, 1e9));
}

// The section x of a section file: the lines between the header S<x> and the header S<x+1>, joined.
QString section(const QStringList &lines, int64_t x)
{
    QString out;
    bool collecting = false;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('S'))) {
            // A header's number stands in its second and third characters ("S" alone is section 0).
            const int64_t number = leading_int(line.mid(1, 2));
            if (number == x) {
                collecting = true;
                continue;
            }
            if (number == x + 1) {
                collecting = false;
                continue;
            }
        }
        if (collecting && !line.isEmpty())
            out += line;
    }
    return out;
}

QString translate_escapes(QString s)
{
    s.replace(QLatin1String("\\t"), QLatin1String("\t"));
    s.replace(QLatin1String("\\r"), QLatin1String("\r"));
    s.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return s;
}

// The text of a string table file in the chosen encoding, then in the fallbacks.
std::optional<QString> read_table_text(const QString &path, int16_t enc)
{
    const std::optional<QByteArray> bytes = read_bytes(path);
    if (!bytes)
        return std::nullopt;
    switch (enc) {
    case 0:
        if (std::optional<QString> t = textcodec::decodeUtf8(*bytes))
            return t;
        break;
    case 1:
        return QString::fromLatin1(*bytes);
    case 2:
        return textcodec::decodeMacRoman(*bytes);
    case 3:
        if (std::optional<QString> t = textcodec::decodeUtf16LE(*bytes))
            return t;
        break;
    default:
        break;
    }
    // Nearly any even-length byte sequence decodes as UTF-16: taken on trust, a Latin text that is not
    // UTF-8 would come back as a row of CJK signs. UTF-16 text of Latin letters carries zero bytes,
    // which 8-bit text never does; without them (or a byte-order mark) the fallback goes on.
    const bool looks_utf16 = bytes->startsWith("\xFF\xFE") || bytes->contains('\0');
    if (looks_utf16)
        if (std::optional<QString> t = textcodec::decodeUtf16LE(*bytes))
            return t;
    return textcodec::decodeMacRoman(*bytes);
}

bool in_range(int32_t v, int32_t lo, int32_t hi)
{
    return v >= lo && v <= hi;
}

} // namespace

void release_string_tables()
{
    for (auto &t : stables)
        t.reset();
}

void LoadText(const QString &path, int16_t n, const QString &match, int16_t offset)
{
    const bool single = offset < 0;
    const int32_t k = -int32_t(offset);
    int32_t slot = 0;
    if (single) {
        dtext[0].text = QStringLiteral("");
        dtext[0].weight = 0;
    } else if (offset > NUM_DTEXT) {
        slot = NUM_DTEXT - 1;
    } else if (offset >= 1) {
        slot = offset - 1;
    }

    QStringList list;
    bool folder = false;
    if (QFileInfo(path).isDir()) {
        folder = true;
        list = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                    QDir::Unsorted);
        std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) { return numericCompare(a, b) < 0; });
    } else if (std::optional<QString> text = read_utf8_or_mac_roman(path)) {
        list = text->split(QLatin1Char('\n'));
    }

    int32_t count = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString &entry = list.at(i);
        const bool skipped = folder ? entry.startsWith(QLatin1Char('.')) ||
                                          (!match.isEmpty() && !entry.contains(match, Qt::CaseInsensitive))
                                    : entry.isEmpty() || (!match.isEmpty() && !entry.contains(match));
        if (skipped)
            continue;
        ++count;
        if (single) {
            if (count == k) {
                dtext[0].text = entry;
                dtext[0].weight = k;
            }
            continue;
        }
        dtext[slot].text = entry;
        dtext[slot].weight = double(slot) + double(i);
        if (++slot >= NUM_DTEXT)
            break;
    }
    // A variable number outside the table stores the count nowhere.
    if (n >= 1 && n <= NUM_BUFFERS)
        buffers[n - 1] = count;
}

std::optional<QString> FileStr(int32_t index, const QString &path)
{
    const std::optional<QString> read = read_utf8_or_mac_roman(path);
    if (!read)
        return std::nullopt;
    const QString &text = *read;
    int64_t x = index;
    const bool whole_lines = x < 0;
    if (whole_lines)
        x = -x;
    const bool raw = x & FILESTR_RAW;
    x &= ~FILESTR_RAW;
    if (x == 0) {
        if (text.size() > FILESTR_WHOLE_MAX)
            return std::nullopt;
        return text;
    }
    QStringList lines = text.split(QLatin1String("\r\n"));
    if (lines.size() < 2)
        lines = QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')).split(QLatin1Char('\n'));
    QString result;
    if (text.startsWith(QLatin1String("S01"))) {
        result = section(lines, x);
    } else if (x == FILESTR_LINE_COUNT) {
        result = QString::number(lines.size());
    } else {
        const qsizetype at = x > lines.size() ? lines.size() - 1 : qsizetype(x - 1);
        result = lines.at(at);
        if (!whole_lines)
            result = cut_characters(result, FILESTR_LINE_CUT);
    }
    return raw ? result : translate_escapes(result);
}

bool hasLeadingNumberInString(const QString &s)
{
    if (s.isEmpty())
        return false;
    const QChar c = s.at(0);
    return (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
}

int32_t StrTable(int32_t n, const QString &path, const QString &sep, double lin, double col, double dstr,
                 double enc)
{
    if (n < 0) {
        if (n < -NUM_STABLES)
            return -1;
        stables[-n - 1].reset();
        return 0;
    }
    if (!in_range(n, 1, NUM_STABLES))
        return -1;
    std::optional<QList<QStringList>> &table = stables[n - 1];

    if (!path.isEmpty()) {
        const int32_t lin_var = trunc32(lin);
        const int32_t col_var = trunc32(col);
        if (!in_range(lin_var, 1, NUM_BUFFERS) || !in_range(col_var, 1, NUM_BUFFERS))
            return -1;
        table.reset();
        const std::optional<QString> text = read_table_text(path, trunc16(enc));
        if (!text)
            return -1;
        const QStringList rows = text->split(text->contains(QLatin1Char('\n')) ? QLatin1Char('\n') : QLatin1Char('\r'));
        QList<QStringList> loaded;
        loaded.reserve(rows.size());
        for (const QString &row : rows)
            // An empty separator leaves each row one cell (a split at every character was never meant).
            loaded.append(sep.isEmpty() ? QStringList{row} : row.split(sep));
        buffers[lin_var - 1] = double(loaded.size());
        buffers[col_var - 1] = double(loaded.constFirst().size());
        table = std::move(loaded);
        return 0;
    }

    const int32_t s = trunc32(dstr);
    if (!in_range(s, 1, NUM_SBUFFERS) || !table)
        return -1;
    const int32_t row_index = trunc32(lin - 1);
    if (row_index < 0 || row_index >= table->size())
        return -1;
    const QStringList &row = table->at(row_index);
    QString value;
    if (col > double(row.size()))
        value = QStringLiteral("");
    else if (!(col >= 1))
        value = QString::number(row.size());
    else
        value = row.at(trunc32(col) - 1);
    value.remove(QLatin1Char('\r'));
    if (hasLeadingNumberInString(value)) {
        if (sep == QLatin1String("."))
            value.replace(QLatin1Char(','), QLatin1Char('.'));
        else if (sep == QLatin1String(","))
            value.replace(QLatin1Char('.'), QLatin1Char(','));
    }
    if (value.startsWith(QLatin1Char('"')))
        value.remove(QLatin1Char('"'));
    sbuffers[s - 1] = value;
    return 0;
}

int32_t stringtable2array(const QString &path, uint16_t a, uint16_t c, uint16_t lines)
{
    if (a < 1 || a > NUM_ABUFFERS)
        return -1;
    const std::optional<QByteArray> read = read_bytes(path, MAX_DATA_FILE_BYTES);
    if (!read)
        return -1;
    QByteArray bytes = *read;
    bytes.replace(',', '.');
    // One element per line, and one more for the read that finds the end of the file (a file ending
    // with a line end thus gives a last element equal to the one before). Lines are taken whole: a long
    // line cut into pieces would shift every later row.
    const uint32_t count = lines ? lines : uint32_t(bytes.count('\n')) + 1;
    ABUFF &arr = abuffers[a - 1];
    if (!redefine_elements(arr, count))
        return -3;

    double v = 0;
    qsizetype pos = 0;
    bool at_end = false;
    for (uint32_t i = 0; i < count && !at_end; ++i) {
        if (pos >= bytes.size()) {
            at_end = true;
            arr.ADRESS[i] = v;
            break;
        }
        const qsizetype nl = bytes.indexOf('\n', pos);
        at_end = nl < 0;
        const qsizetype end = at_end ? bytes.size() : nl + 1;
        // The line as its own zero-ended text, so the number's reader cannot run into the next line.
        const QByteArray line = bytes.mid(pos, end - pos);
        pos = end;
        qsizetype at = 0;
        bool column_found = true;
        for (uint16_t tabs = 1; tabs < c; ++tabs) {
            const qsizetype tab = line.indexOf('\t', at);
            if (tab < 0) {
                column_found = false;
                break;
            }
            at = tab + 1;
        }
        if (!column_found) {
            v = 0;
        } else {
            const char *start = line.constData() + at;
            char *stop = nullptr;
            const double parsed = std::strtod(start, &stop);
            if (stop != start)
                v = parsed;
        }
        arr.ADRESS[i] = v;
    }
    return 0;
}

int32_t SImport(const QString &path, int32_t s, int32_t c, int32_t l)
{
    if (!in_range(s, 1, NUM_SBUFFERS))
        s = 1;
    QFile f;
    if (!open_script_file(f, path, MAX_STREAMED_FILE_BYTES))
        return -1;
    if (l < 1 || c < 1)
        return 0;
    QByteArray line;
    for (int32_t read = 0; read < l; ++read) {
        // Qt's readLine(n) gives at most n - 1 bytes, as the buffer of old did.
        const qint64 start = f.pos();
        line = f.readLine(SIMPORT_BUFFER);
        if (line.isEmpty())
            return 0;
        // A piece of a long line must not end inside a UTF-8 sequence: the cut moves back to the
        // character's first byte, and the rest begins the next piece.
        if (!line.endsWith('\n') && line.size() == SIMPORT_PIECE) {
            qsizetype cut = line.size();
            qsizetype back = 0;
            while (back < 3 && cut - back - 1 > 0 && (uchar(line.at(cut - back - 1)) & 0xC0) == 0x80)
                ++back;
            const uchar lead = uchar(line.at(cut - back - 1));
            const qsizetype need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (need > back + 1) {
                cut -= back + 1;
                f.seek(start + cut);
                line.truncate(cut);
            }
        }
    }
    const QList<QByteArray> fields = line.split('\t');
    int32_t field = 0;
    for (const QByteArray &piece : fields) {
        if (piece.isEmpty())
            continue; // runs of tabs are one separator, and leading tabs count for nothing
        if (++field == c) {
            sbuffers[s - 1] = QString::fromLocal8Bit(piece);
            return 0;
        }
    }
    return 0;
}
