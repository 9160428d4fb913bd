// The readable export. Every field of the raw record is read through one bounded reader: a record cut
// short writes empty items where its fields are missing, and the export always ends with the file closed.
#include "questionnaire/results/result_export.h"

#include "questionnaire/ParseUTF8.h"
#include "questionnaire/QDFExecute.h"
#include "questionnaire/qdf_config.h"
#include "questionnaire/raw_record.h"
#include "questionnaire/results/result_converter.h"
#include "questionnaire/results/result_text.h"
#include "engine/textcodec.h"
#include "engine/whole_file.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace qdf::resultfiles {

namespace {

const char *const START_NAMES[] = {"AUTO", "USER", "MARKER", "ATAUTO", "NETWORK", "NONE"};

// `GetHexByte:` and `GetHexWord:`: at most `digits` leading hexadecimal digits (after blanks, as "%2x"
// reads them); a text without any gives 0.
uint32_t hexValue(QStringView text, int digits)
{
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == u' ' || text.at(i) == u'\t'))
        ++i;
    uint32_t v = 0;
    for (int n = 0; n < digits && i < text.size(); ++n, ++i) {
        const char16_t c = text.at(i).unicode();
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = v * 16 + uint32_t(d);
    }
    return v;
}

// One line of the readable result being written.
class LineWriter {
public:
    LineWriter(QByteArray &out, bool &illstr) : out(out), illstr(illstr) {}

    void text(const QString &s)
    {
        // A TAB, carriage return or line feed inside a text would split the record or the run.
        QString clean = s;
        for (QChar &c : clean)
            if (c == u'\t' || c == u'\r' || c == u'\n')
                c = u' ';
        out += clean.toUtf8();
    }
    void raw(const char *s) { out += s; }
    void number(std::optional<uint32_t> v)
    {
        if (v)
            out += QByteArray::number(*v);
    }
    void spaced(std::optional<uint32_t> v) // " %ld"
    {
        if (!v)
            return;
        out += ' ';
        number(v);
    }
    // S: "@" while a short name was printed in this record, else a TAB.
    void sep() { out += prefix ? '@' : '\t'; }
    void endRecord()
    {
        out += '\t';
        prefix = false;
    }
    // `PrintString_utf`: a text of the loaded questionnaire, or its short name; nothing for a field the
    // record lacks.
    void printString(std::optional<uint32_t> code)
    {
        if (!code)
            return;
        const qsizetype index = qsizetype(*code);
        if (index >= usertext_array.size()) {
            out += "ill string";
            illstr = true;
            return;
        }
        const QString &t = usertext_array.at(index);
        if (t.startsWith(u'@')) {
            prefix = true;
            const qsizetype second = t.indexOf(u'@', 1);
            text(second < 0 ? t.mid(1) : t.mid(1, second - 1));
            return;
        }
        text(t);
    }

private:
    QByteArray &out;
    bool &illstr;
    bool prefix = false;
};

// The fields of one raw line, read from the front; a field beyond the line reads as empty.
class Fields {
public:
    explicit Fields(const QStringList &f) : f(f) {}
    bool atEnd() const { return pos >= f.size(); }
    QString next() { return pos < f.size() ? f.at(pos++) : QString(); }
    // A field past the end of the line, or the empty piece after its last TAB, is missing.
    std::optional<uint32_t> byte() { return number(2); }
    std::optional<uint32_t> word() { return number(4); }
    qsizetype pos = 0;

private:
    std::optional<uint32_t> number(int digits)
    {
        const QString t = next();
        if (t.isEmpty())
            return std::nullopt;
        return hexValue(t, digits);
    }
    const QStringList &f;
};

// Compiles a questionnaire file again for its texts; false, the user told why, when it cannot be (the
// compiler shows its own errors; a file that cannot be read is named here).
bool compileAgain(QDFExecute &runner, const QString &name, uint8_t flag)
{
    if (runner.LoadCmdFile(name, flag) == 0)
        return true;
    if (!runner.loadRefusal.isEmpty())
        ParseUTF8::showError(QStringLiteral("Cmdfile not found: ") + runner.loadRefusal);
    return false;
}

// False when a sub-file the line names, or the questionnaire after it, cannot be compiled again: its
// answers would be written under the texts of another file.
bool exportLine(QDFExecute &runner, const QStringList &fields, LineWriter &w)
{
    Fields in(fields);
    const int32_t start = pieceInt(in.next());
    // A start code of no known entry mode is written as "?".
    w.raw(start >= 0 && start <= 5 ? START_NAMES[start] : "?");
    w.raw("\t");
    uint32_t t[6];
    for (uint32_t &v : t)
        v = in.byte().value_or(0);
    w.raw(QString::asprintf("%02u:%02u:%02u\t%02u.%02u.%02u\t", t[0], t[1], t[2], t[3], t[4], t[5]).toLatin1());

    const bool extra = mopt & MOPT_EXTRA;
    // Every answer record opens with its question's text and a separator.
    const auto question = [&] {
        w.printString(in.byte());
        w.sep();
    };
    // With MOPT_EXTRA the choice, scale and sum records end with one more word.
    const auto extraWord = [&] {
        if (extra) {
            w.sep();
            w.spaced(in.word());
        }
    };
    while (!in.atEnd()) {
        const QString field = in.next();
        if (field.size() <= 1)
            continue;
        const uint32_t mark = hexValue(field, 2);
        if (mark < 0xF1)
            continue;
        switch (mark) {
        case 0xF1:
            question();
            w.text(in.next());
            extraWord();
            break;
        case 0xF2: {
            question();
            const auto h = in.byte(), m = in.byte(), s = in.byte();
            if (h && m && s)
                w.raw(QString::asprintf("%02u:%02u:%02u", *h, *m, *s).toLatin1());
            break;
        }
        case 0xF3: {
            // The kind byte is the low byte of the page's NUM. Only the position (NUM 9) holds four bytes;
            // every page's record holds its value in two, formatted by the page kind, NUM's low three bits
            // (bit 4 only widens the question): 1 and 5 as hours and minutes, the others (6 and 7 show no
            // picker) as a number. So no record is read into the next one.
            question();
            const std::optional<uint32_t> kind = in.byte();
            if (!kind)
                break;
            if (*kind == POSITION_KIND) {
                std::optional<uint32_t> b[4];
                for (auto &v : b)
                    v = in.byte();
                if (b[0] && b[1] && b[2] && b[3])
                    w.raw(QString::asprintf("%u.%u,%u.%u", *b[0], *b[1] * 1000 / 255, *b[2], *b[3] * 1000 / 255)
                              .toLatin1());
                break;
            }
            const auto hi = in.byte(), lo = in.byte();
            if (!hi || !lo)
                break;
            const uint32_t pageKind = *kind & 7;
            if (pageKind == 1 || pageKind == 5)
                w.raw(QString::asprintf("%02u:%02u", *hi, *lo).toLatin1());
            else
                w.number(*hi * 256 + *lo);
            break;
        }
        case 0xF4:
            question();
            w.text(in.next());
            w.sep();
            w.number(in.byte());
            w.sep();
            w.number(in.byte());
            break;
        case 0xF5:
        case 0xF6: {
            // The multiple choice and the single choice: the answer's word, then the texts of the chosen
            // items; a multiple choice first says how many it holds.
            question();
            w.number(in.word());
            w.sep();
            uint32_t count = 1;
            if (mark == 0xF5) {
                count = in.byte().value_or(0);
                w.number(count);
                w.sep();
            }
            for (uint32_t i = 0; i < count && !in.atEnd(); ++i) {
                if (i > 0)
                    w.sep();
                w.printString(in.byte());
            }
            extraWord();
            break;
        }
        case 0xF7:
            w.raw("ENDSUB");
            if (!compileAgain(runner, QString(), 0))
                return false;
            break;
        case 0xF8: {
            w.raw("BEGSUB");
            w.sep();
            const QString name = in.next();
            w.text(name);
            if (!compileAgain(runner, name, 1))
                return false;
            break;
        }
        case 0xF9: {
            question();
            // The record was read as UTF-8 as a whole, so every typed text has its UTF-8 form.
            const QString typed = in.next();
            if (typed.isEmpty())
                w.raw("keine Eingabe");
            else
                w.text(typed);
            break;
        }
        case 0xFA: {
            question();
            w.spaced(in.byte());
            const uint32_t n = in.byte().value_or(0);
            for (uint32_t i = 0; i < n && !in.atEnd(); ++i) {
                w.sep();
                w.spaced(in.word());
            }
            break;
        }
        case 0xFB:
            question();
            w.number(in.word());
            extraWord();
            break;
        case 0xFC:
        case 0xFD:
            continue;
        case 0xFE:
            w.raw("TIMOUT\r");
            continue;
        case 0xFF:
            w.raw("ENDINP\r");
            continue;
        default:
            continue;
        }
        w.endRecord();
    }
    return true;
}

} // namespace

QString tablePath(const QString &home, const QString &userId)
{
    return QDir(home).filePath(QStringLiteral("output_") + safe_file_id(userId) + QStringLiteral(".txt"));
}

int32_t Export(QDFExecute &runner, uint8_t, const QString &path)
{
    bool illstr = false;
    QString rawPath;
    if (!path.isEmpty()) {
        homepath = QFileInfo(path).absolutePath();
        rawPath = path;
    } else {
        rawPath = QDir(homepath).filePath(RawRecord::copyName(runner.user_id_str));
    }
    std::optional<QString> record = readUtf8File(rawPath);
    if (!record) {
        // The copy holds at most the runner's buffer, which may end inside a character of a typed
        // text: that cut character alone is dropped rather than the whole record.
        std::optional<QByteArray> bytes = readFileBytes(rawPath);
        for (int cut = 1; bytes && !record && cut <= 3 && bytes->size() >= cut; ++cut)
            record = textcodec::decodeUtf8(bytes->left(bytes->size() - cut));
        if (!record)
            return EXPORT_NO_RECORD;
    }
    WholeFile file(QDir(homepath).filePath(QString::fromLatin1(READABLE_RESULT)));
    if (!file.open(QIODevice::WriteOnly)) {
        noteUnwritten(file.fileName(), file.errorString());
        noteResultFile(file.fileName(), false);
        return EXPORT_NO_OUTPUT;
    }

    // Without the texts of the questionnaire that made the record, every answer would be written under
    // another question's text (or none): the readable result stays as it was, and so does the record.
    if (!compileAgain(runner, QString(), 0)) {
        file.cancelWriting();
        return EXPORT_NO_QUESTIONNAIRE;
    }
    QByteArray out;
    LineWriter writer(out, illstr);
    const QStringList lines = record->split(u'\n');
    for (const QString &line : lines) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() > 7 && !exportLine(runner, fields, writer)) {
            file.cancelWriting();
            return EXPORT_NO_QUESTIONNAIRE;
        }
    }
    const bool written = commitResultFile(file, out);
    noteResultFile(file.fileName(), written);
    if (!written)
        return EXPORT_NO_OUTPUT;
    return illstr ? EXPORT_ILL_STRING : EXPORT_DONE;
}

void SortedExport(QDFExecute &runner, const QString &path, const QString &tempFolder)
{
    // A record whose questionnaire cannot be compiled again (told) makes no table: one without its
    // answer columns would replace the table there.
    if (Export(runner, 0, path) == EXPORT_NO_QUESTIONNAIRE)
        return;
    const QDir home(homepath);
    testt().cnv_idp(runner.mainFilePath(), home.filePath(QString::fromLatin1(READABLE_RESULT)),
                    tablePath(homepath, runner.user_id_str), 1, tempFolder);
}

} // namespace qdf::resultfiles
