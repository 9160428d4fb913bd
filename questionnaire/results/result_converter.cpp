// The result converter and its older generation. Both scan the questionnaire source for the question
// lines (following FILE sub-files in place) into a column list, then sort the answers of every run of
// the readable result into those columns by their headers. Every piece and field is read through bounded
// readers: a line or record that lacks one gives an empty cell, and a conversion always ends with its
// files written and closed.
#include "questionnaire/results/result_converter.h"

#include "questionnaire/ParseUTF8.h"
#include "questionnaire/own_files.h"
#include "questionnaire/qdf_config.h"
#include "questionnaire/results/result_text.h"
#include "engine/script_file.h"
#include "engine/textcodec.h"
#include "engine/whole_file.h"
#include "engine/xls_layer.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <exception>
#include <optional>
#include <vector>

namespace qdf::resultfiles {

QString spssFolder() { return QDir::tempPath(); }

namespace {

// What tells the two generations apart.
struct Generation {
    bool current = true; // cnv_idp; false: zcnv_idp
};

enum EntryForm : uint8_t { PLAIN = 0, LABELLED = 1, SUBFILE = 3, ENDSUBFILE = 4 };

struct Column {
    QString header; // as written, decorations included
    QString code;   // the keyword
    uint8_t xflags = PLAIN;
    uint8_t csize = 1;
    // The SPSS value labels of a choice or user-data question: its column's name and the answers' texts.
    bool labelled = false;
    QString spssName;
    QStringList answers;
    // What the conversion wrote into the column of the answer (the first of the entry): text cells,
    // number cells, and what a number cell adds to an answer's own code (the same in every cell, or
    // it varies).
    int texts = 0, numbers = 0;
    std::optional<int64_t> shift;
    bool shiftVaries = false;
    void tookNumber(int64_t s)
    {
        ++numbers;
        if (shift && *shift != s)
            shiftVaries = true;
        shift = s;
    }
};

// The entry of a sub-file's start or end: one column that no answer fills.
Column subFileEntry(const QString &header, const QString &code, uint8_t form)
{
    Column c;
    c.header = header;
    c.code = code;
    c.xflags = form;
    return c;
}

bool isChoiceOrScale(const QString &k)
{
    return k == u"ASK1" || k == u"ASK2" || k == u"ASKA" || k == u"ASKM" || k == u"ASKS";
}

QString dropFinalHash(const QString &h) { return h.endsWith(u'#') ? h.chopped(1) : h; }

// The file name with everything from its first "." on replaced by the extension (the older converters'
// rule; a dot in a folder name does not count).
QString besideWithExtension(const QString &path, const QString &ext)
{
    const QFileInfo fi(path);
    QString name = fi.fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return QDir(fi.path()).filePath(name + ext);
}

// The path with its last extension replaced.
QString withExtension(const QString &path, const QString &ext)
{
    const QFileInfo fi(path);
    QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return QDir(fi.path()).filePath(name + ext);
}

QStringList textLines(QString text, bool removeCr)
{
    if (removeCr)
        text.remove(u'\r');
    return text.split(u'\n');
}

QStringList sourceLines(const QString &path, bool removeCr)
{
    std::optional<QString> text = readUtf8File(path);
    if (!text)
        return {};
    return textLines(*text, removeCr);
}

// The first word: the text before the first blank.
QString firstWord(const QString &line)
{
    const qsizetype blank = line.indexOf(u' ');
    return blank < 0 ? line : line.left(blank);
}

class Converter {
public:
    Converter(Generation g, int32_t flags, QString tempFolder = QString(), SourceTexts texts = {})
        : gen(g), flags(flags), tempFolder(tempFolder.isEmpty() ? spssFolder() : tempFolder), texts(std::move(texts))
    {
    }

    int32_t run(const QString &qdfp, const QString &sp, const QString &dp);

private:
    // Source scan.
    void scanLines(const QStringList &lines, const QString &folder, bool inSubFile);
    void scanQuestion(const QString &keyword, const QString &line);
    void scanSubFile(const QString &line, const QString &folder);
    void headerCell(const QString &name);
    void spssLabels(Column &c, const QString &name, const QStringList &parts);
    // The value labels, once the cells are written.
    void writeSpss();
    // A labelled header puts its value mode and offset in force.
    void applyLabel(const Column &c);
    // Data conversion.
    void convertRecord(const QStringList &fields, int row);
    void writeCells(Column &c, const QStringList &fields, qsizetype match, int row);

    void textCell(int row, const QString &text)
    {
        table += '\t';
        table += text.toUtf8();
        if (gen.current)
            testt::xls_tset(row, col, text);
        else
            testt::xls_tset_macroman(row, col, text);
        ++col;
    }
    void numberCell(int row, const QString &written, double value)
    {
        table += '\t';
        table += written.toUtf8();
        xls_dset(row, col, value);
        ++col;
    }
    void emptyCell()
    {
        table += '\t';
        ++col;
    }

    Generation gen;
    int32_t flags;
    QString tempFolder;
    SourceTexts texts;
    std::vector<Column> columns;
    QStringList files;
    QByteArray table;
    QByteArray spss;
    int col = 3;
    bool nflg = false;
    int32_t moffset = 0;
};

void Converter::headerCell(const QString &name)
{
    table += '\t';
    table += name.toUtf8();
    if (gen.current)
        testt::xls_tset(0, col, name);
    else
        testt::xls_tset_macroman(0, col, name);
    ++col;
}

// A text between apostrophes in SPSS syntax: an apostrophe inside it is written twice, SPSS's own rule,
// so that "it's" neither ends the label early nor takes the rest of the file into an open string.
QByteArray spssQuoted(const QString &text)
{
    return text.toUtf8().replace('\'', "''");
}

void Converter::spssLabels(Column &c, const QString &name, const QStringList &parts)
{
    c.labelled = true;
    c.spssName = name;
    if (c.code == u"ASKU")
        return;
    // The count stands between the header and the first answer; answers past the line's texts are not
    // there to label.
    const int32_t available = int32_t((parts.size() - 2) / 2);
    const int32_t n = std::clamp(pieceInt(parts.value(2)), 0, std::max(available, 0));
    for (int32_t i = 1; i <= n; ++i)
        c.answers << parts.value(2 * i + 1);
}

void Converter::applyLabel(const Column &c)
{
    nflg = c.header.endsWith(u'#');
    if (!gen.current)
        return;
    QStringList cut;
    QString part;
    for (QChar ch : c.header) {
        if (ch == u'-' || ch == u'+' || ch == u'*') {
            cut << part;
            part.clear();
        } else {
            part += ch;
        }
    }
    cut << part;
    if (cut.size() < 2) {
        moffset = 0;
    } else {
        const int32_t n = pieceInt(cut.at(1));
        if (c.header.contains(u'+'))
            moffset = n;
        else if (c.header.contains(u'-'))
            moffset = -n;
        else
            moffset = n + 10000;
    }
}

// What a choice column holds in code mode: the answer's own code (i, or the bit 2^(i-1) of a multiple
// choice) plus a shift: -1 for a header whose next-to-last character is "%", else the offset in force.
// A label is written only where it names the codes the column holds: a column of answer texts gets
// none (pspp refuses a number as the value of a text), nor does one whose codes were shifted in more
// than one way. A column no run answered is labelled as a run that answered every question would fill
// it.
void Converter::writeSpss()
{
    bool mode = gen.current ? (flags & 1) != 0 : (flags & 8) != 0;
    int32_t offset = 0;
    for (const Column &c : columns) {
        if (c.xflags == LABELLED) {
            nflg = mode;
            moffset = offset;
            applyLabel(c);
            mode = nflg;
            offset = moffset;
        }
        if (!c.labelled)
            continue;
        if (c.code == u"ASKU") {
            // The gender as the page records it: 0 for the first segment, 1 for the second.
            spss += "ADD VALUE LABEL " + c.spssName.toUtf8() + "_gender 0 'female' 1 'male'.\n";
            continue;
        }
        const bool minusOne = c.code != u"ASKM" && c.header.size() >= 2 && c.header.at(c.header.size() - 2) == u'%';
        int64_t shift = minusOne ? -1 : (gen.current ? offset : 0);
        if (c.texts > 0 || c.shiftVaries)
            continue;
        if (c.numbers > 0)
            shift = *c.shift;
        else if (!mode)
            continue;
        spss += "ADD VALUE LABEL " + c.spssName.toUtf8();
        for (qsizetype i = 1; i <= c.answers.size(); ++i) {
            const int64_t code = (c.code == u"ASKM" ? (int64_t(1) << std::min<qsizetype>(i - 1, 62)) : int64_t(i)) + shift;
            spss += ' ' + QByteArray::number(qlonglong(code)) + " '" + spssQuoted(c.answers.at(i - 1)) + '\'';
        }
        spss += ".\n";
    }
}

void Converter::scanQuestion(const QString &keyword, const QString &line)
{
    const QStringList parts = line.split(u'"');
    if (parts.size() < 3) // no header text between two quotes: not a question the table can hold
        return;
    const QString text = parts.at(1);
    Column c;
    c.code = keyword;
    if (text.startsWith(u'@')) {
        const qsizetype second = text.indexOf(u'@', 1);
        c.header = second < 0 ? text.mid(1) : text.mid(1, second - 1);
        c.xflags = LABELLED;
    } else {
        c.header = text;
        c.xflags = PLAIN;
    }
    const bool rt = (mopt & 1) != 0;
    QStringList names;
    if (isChoiceOrScale(keyword)) {
        const QString name = gen.current ? testt::SkipHeaderMath(dropFinalHash(c.header)) : dropFinalHash(c.header);
        names << name;
        if (rt)
            names << name + QStringLiteral("_rt");
    } else if (keyword == u"ASKU") {
        names << c.header << c.header + QStringLiteral("_gender") << c.header + QStringLiteral("_age");
    } else if (keyword == u"TEST") {
        const QString kind =
            gen.current ? parts.at(2).split(u' ').value(1) : line.split(u' ').value(2);
        const int32_t k = pieceInt(kind);
        const int count = (k == 1 || k == 4) ? 10 : 3;
        for (int i = 1; i <= count; ++i)
            names << c.header + u'_' + QString::number(i);
    } else if (gen.current && (keyword == u"TIMS" || keyword == u"SUM" || keyword == u"NORM")) {
        names << testt::SkipHeaderMath(c.header);
    } else {
        names << c.header;
    }
    c.csize = uint8_t(names.size());
    if (keyword == u"ASK1" || keyword == u"ASKM" || keyword == u"ASKS" || keyword == u"ASKU")
        spssLabels(c, names.at(0), parts);
    columns.push_back(c);
    for (const QString &n : names)
        headerCell(n);
}

void Converter::scanSubFile(const QString &line, const QString &folder)
{
    const QString name = line.split(u' ').value(1);
    if (name.isEmpty() || files.contains(name))
        return;
    files << name;
    headerCell(name);
    columns.push_back(subFileEntry(name, QStringLiteral("FILE"), SUBFILE));
    // A sub-file lies in the questionnaire's folder or below it; a name that leaves it is read as an
    // empty file.
    QStringList lines;
    if (texts.subFiles.contains(name))
        lines = textLines(texts.subFiles.value(name), gen.current);
    else if (ParseUTF8::SubFileStaysHome(name))
        lines = sourceLines(QDir(folder).filePath(name), gen.current);
    scanLines(lines, folder, true);
    headerCell(QStringLiteral("ENDSUB"));
    columns.push_back(subFileEntry(QStringLiteral("xENDSUB"), QStringLiteral("ENDSUB"), ENDSUBFILE));
}

void Converter::scanLines(const QStringList &lines, const QString &folder, bool inSubFile)
{
    static const QStringList whole = {QStringLiteral("ASK1"), QStringLiteral("ASK2"), QStringLiteral("ASKA"),
                                      QStringLiteral("ASKU"), QStringLiteral("ASKM"), QStringLiteral("ASKS"),
                                      QStringLiteral("INPUT"), QStringLiteral("TIMS"), QStringLiteral("GTS"),
                                      QStringLiteral("GPS"), QStringLiteral("TEST")};
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        const QString word = firstWord(line);
        if (word == u"FILE") {
            // The runner takes one level of sub-files: a FILE line inside one adds nothing.
            if (!inSubFile)
                scanSubFile(line, folder);
            continue;
        }
        if (whole.contains(word)) {
            scanQuestion(word, line);
            continue;
        }
        if (word.startsWith(u"GOV"))
            scanQuestion(QStringLiteral("GOV"), line);
        else if (gen.current && word.startsWith(u"SUM"))
            scanQuestion(QStringLiteral("SUM"), line);
        else if (gen.current && word.startsWith(u"NORM"))
            scanQuestion(QStringLiteral("NORM"), line);
    }
}

void Converter::writeCells(Column &c, const QStringList &fields, qsizetype match, int row)
{
    const QString &field = fields.at(match);
    const QStringList labelled = c.xflags == LABELLED ? field.split(u'@') : QStringList();
    auto piece = [&](qsizetype k) -> std::optional<QString> {
        if (c.xflags == LABELLED)
            return k < labelled.size() ? std::optional<QString>(labelled.at(k)) : std::nullopt;
        return match + k < fields.size() ? std::optional<QString>(fields.at(match + k)) : std::nullopt;
    };
    // The last piece of a labelled answer (a plain answer has no such piece).
    auto lastPiece = [&]() -> std::optional<QString> {
        if (c.xflags == LABELLED && labelled.size() > 1)
            return labelled.last();
        return std::nullopt;
    };
    auto text = [&](const std::optional<QString> &p) { p ? textCell(row, *p) : emptyCell(); };
    auto numberOf = [&](const std::optional<QString> &p) { p ? numberCell(row, *p, pieceNumber(*p)) : emptyCell(); };
    auto integer = [&](const std::optional<QString> &p, int64_t v) {
        p ? numberCell(row, QString::number(v), double(v)) : emptyCell();
    };
    const bool rt = (mopt & 1) != 0;
    const QString &k = c.code;
    const QString &h = c.header;

    if (k == u"ASK1" || k == u"ASKS") {
        if (!nflg) {
            const std::optional<QString> p2 = piece(2);
            if (p2)
                ++c.texts;
            text(p2);
        } else {
            const std::optional<QString> p1 = piece(1);
            const bool minusOne = h.size() >= 2 && h.at(h.size() - 2) == u'%';
            const int64_t v = p1 ? int64_t(pieceInt(*p1)) : 0;
            const int64_t shift = minusOne ? -1 : gen.current ? moffset : 0;
            if (p1)
                c.tookNumber(shift);
            if (minusOne || gen.current)
                integer(p1, v + shift);
            else if (p1)
                numberCell(row, *p1, double(v));
            else
                emptyCell();
        }
        if (rt)
            numberOf(lastPiece());
    } else if (k == u"ASK2" || k == u"ASKA") {
        const std::optional<QString> p1 = piece(1);
        int16_t v = int16_t(p1 ? pieceInt(*p1) : 0);
        if (nflg)
            v = int16_t(v + 1);
        if (gen.current) {
            if (moffset > 10000)
                v = int16_t(int32_t(v) * (moffset - 10000));
            else
                v = int16_t(int32_t(v) + moffset);
        }
        integer(p1, v);
        if (rt)
            numberOf(lastPiece());
    } else if (k == u"ASKM") {
        const int32_t n = std::max(0, pieceInt(piece(2).value_or(QString())));
        if (nflg) {
            const std::optional<QString> p1 = piece(1);
            if (p1)
                c.tookNumber(gen.current ? moffset : 0);
            if (gen.current)
                integer(p1, int64_t(p1 ? pieceInt(*p1) : 0) + moffset);
            else if (p1)
                numberCell(row, *p1, double(pieceInt(*p1)));
            else
                emptyCell();
        } else {
            QStringList chosen;
            for (int32_t i = 0; i < n; ++i) {
                const std::optional<QString> p = piece(3 + i);
                if (!p)
                    break;
                chosen << *p;
            }
            ++c.texts;
            textCell(row, chosen.join(u','));
        }
        if (rt) {
            // The piece after the chosen answers.
            const qsizetype after = 3 + qsizetype(n);
            numberOf(c.xflags == LABELLED ? piece(after) : std::nullopt);
        }
    } else if (k == u"ASKU") {
        text(piece(1));
        numberOf(piece(2));
        numberOf(piece(3));
    } else if (k == u"INPUT" || k == u"GTS" || k == u"GPS") {
        text(piece(1));
    } else if (k == u"TIMS") {
        const std::optional<QString> p1 = piece(1);
        if (!p1) {
            emptyCell();
        } else if (p1->contains(u':')) {
            textCell(row, *p1);
        } else {
            numberCell(row, *p1, double(int64_t(pieceInt(*p1)) + (gen.current ? moffset : 0)));
        }
    } else if (k == u"GOV" || k == u"SUM" || k == u"NORM") {
        numberOf(piece(1));
    } else if (k == u"TEST") {
        // The kind comes from the record, not from the source.
        const int32_t kind = pieceInt(piece(1).value_or(QString()));
        const int count = (kind == 1 || kind == 4) ? 10 : 3;
        for (int i = 2; i < 2 + count; ++i)
            numberOf(piece(i));
    }
}

void Converter::convertRecord(const QStringList &fields, int row)
{
    table += fields.at(0).toUtf8() + '\t' + fields.at(1).toUtf8() + '\t' + fields.at(2).toUtf8();
    for (int i = 0; i < 3; ++i) {
        if (gen.current)
            testt::xls_tset(row, i, fields.at(i));
        else
            testt::xls_tset_macroman(row, i, fields.at(i));
    }
    col = 3;
    for (Column &c : columns) {
        qsizetype match = -1;
        if (c.xflags == PLAIN || c.xflags == LABELLED) {
            for (qsizetype f = 3; f < fields.size(); ++f) {
                const QString &field = fields.at(f);
                const bool same = c.xflags == PLAIN ? field == c.header
                                                    : QStringView(field).left(field.indexOf(u'@') < 0
                                                                                  ? field.size()
                                                                                  : field.indexOf(u'@')) == c.header;
                if (same) {
                    match = f;
                    break;
                }
            }
        }
        if (match < 0) {
            for (int i = 0; i < c.csize; ++i)
                emptyCell();
            continue;
        }
        if (c.xflags == LABELLED)
            applyLabel(c);
        writeCells(c, fields, match, row);
    }
    const QString &last = fields.last();
    table += '\t' + last.toUtf8() + '\n';
    if (gen.current)
        testt::xls_tset(row, col, last);
    else
        testt::xls_tset_macroman(row, col, last);
}

std::optional<QString> readOlderResult(const QString &path)
{
    std::optional<QByteArray> bytes = readFileBytes(path);
    if (!bytes)
        return std::nullopt;
    if (bytes->startsWith("\xEF\xBB\xBF"))
        bytes->remove(0, 3);
    if (std::optional<QString> utf8 = textcodec::decodeUtf8(*bytes))
        return utf8;
    if (bytes->startsWith("\xFF\xFE") || bytes->startsWith("\xFE\xFF"))
        return decodeResultText(*bytes);
    return textcodec::decodeUtf16LE(*bytes);
}

int32_t Converter::run(const QString &qdfp, const QString &sp, const QString &dp)
{
    excelcol_error = 0;
    xls_create(1);
    if (!gen.current)
        mopt = 0;
    const QStringList lines = texts.main ? textLines(*texts.main, gen.current) : sourceLines(qdfp, gen.current);

    // The readable result is read before anything is written: one that is there but cannot be read
    // (a device, a pipe, unreadable, not text) would give a table of headers alone in place of the
    // table there. A readable result that is not there at all converts to the headers, as ever.
    const std::optional<QString> readable = gen.current ? readUtf8File(sp) : readOlderResult(sp);
    const QString workbookPath = gen.current ? withExtension(dp, QStringLiteral(".xls"))
                                             : besideWithExtension(dp, QStringLiteral(".xls"));
    const QString spssPath = gen.current ? QDir(tempFolder).filePath(QString::fromLatin1(SPSS_FILE))
                                         : besideWithExtension(dp, QStringLiteral(".sps"));
    // A conversion that stops before its files are written leaves each of them as it was.
    const auto noneWritten = [&](int32_t result) {
        for (const QString &path : {dp, workbookPath, spssPath})
            noteResultFile(path, false);
        return result;
    };
    if (!readable && (QFileInfo::exists(sp) || QFileInfo(sp).isSymLink())) {
        QString why = script_file_refusal(sp, MAX_TEXT_FILE_BYTES);
        if (why.isEmpty())
            why = gen.current ? QStringLiteral("not UTF-8 text") : QStringLiteral("not a readable result");
        note_file_problem(QStringLiteral("cannot read %1: %2").arg(sp, why));
        // What went to the readable result is not there to be read (a device that keeps nothing): it holds
        // no results of this run either.
        noteResultFile(sp, false);
        return noneWritten(CONVERT_NO_SOURCE);
    }

    WholeFile tableFile(dp);
    if (!tableFile.open(QIODevice::WriteOnly)) {
        noteUnwritten(dp, tableFile.errorString());
        return noneWritten(CONVERT_NO_TABLE);
    }
    WholeFile spssFile(spssPath);
    if (!spssFile.open(QIODevice::WriteOnly)) {
        // The table's writer is dropped unwritten: the table there stays as it was.
        noteUnwritten(spssPath, spssFile.errorString());
        return noneWritten(CONVERT_NO_SPSS);
    }

    table = "START\tTIME\tDATE";
    const char *fixed[] = {"START", "TIME", "DATE"};
    for (int i = 0; i < 3; ++i) {
        if (gen.current)
            testt::xls_tset(0, i, QString::fromLatin1(fixed[i]));
        else
            testt::xls_tset_macroman(0, i, QString::fromLatin1(fixed[i]));
    }
    col = 3;
    scanLines(lines, QFileInfo(qdfp).absolutePath(), false);
    table += "\tENDCODE\n";
    if (gen.current)
        testt::xls_tset(0, col, QStringLiteral("ENDCODE"));
    else
        testt::xls_tset_macroman(0, col, QStringLiteral("ENDCODE"));

    nflg = gen.current ? (flags & 1) != 0 : (flags & 8) != 0;
    moffset = 0;
    if (readable) {
        const QStringList records = readable->split(u'\r');
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (records.at(i).isEmpty())
                continue;
            const QStringList fields = records.at(i).split(u'\t');
            if (fields.size() < 3)
                continue;
            convertRecord(fields, int(std::min<qsizetype>(i + 1, XLS_GRID_ROWS)));
        }
    }

    writeSpss();
    // The table reaches its file once, in its final encoding, so that a table the disk does not take
    // leaves the file there as it was (never a half-converted one under a told failure), and only
    // together with its workbook; the labels that go with it are put beside it only once it is there.
    const bool tableWritten = writeTableWithWorkbook(
        tableFile, gen.current ? table : encodeUtf16LE(QString::fromUtf8(table)), workbookPath);
    if (!tableWritten) {
        spssFile.cancelWriting();
        noteResultFile(spssPath, false);
    } else {
        noteResultFile(spssPath, commitResultFile(spssFile, spss));
    }
    // The readable result becomes a copy of the table, once there is one of this run: a table that could
    // not be written leaves the readable result that the export wrote, this run's answers in full.
    if (gen.current && tableWritten)
        replaceFile(sp, table);
    // A table that could not be written all through (a full disk, a device in its place) was not made.
    return tableWritten ? CONVERT_DONE : CONVERT_NO_TABLE;
}

} // namespace

int32_t testt::cnv_idp(const QString &qdfp, const QString &sp, const QString &dp, int32_t flags,
                       const QString &tempFolder, const SourceTexts &texts)
{
    return Converter(Generation{true}, flags, tempFolder, texts).run(qdfp, sp, dp);
}

int32_t testt::zcnv_idp(const QString &qdfp, const QString &sp, const QString &dp, int32_t flags)
{
    try {
        return Converter(Generation{false}, flags).run(qdfp, sp, dp);
    } catch (const std::exception &e) {
        platform::current().alert(QStringLiteral("Execution Error!"),
                                  QStringLiteral("zcnv_idp: ") + QString::fromLocal8Bit(e.what()),
                                  {QStringLiteral("OK")});
        return CONVERT_DONE;
    }
}

QString testt::SkipHeaderMath(const QString &header)
{
    qsizetype cut = -1;
    for (qsizetype i = 0; i < header.size(); ++i)
        if (header.at(i) == u'+' || header.at(i) == u'-') {
            cut = i;
            break;
        }
    return cut < 0 ? header : header.left(cut);
}

void testt::xls_tset(int row, int column, const QString &text)
{
    if (column > XLS_GRID_COLS - 1) {
        column = XLS_GRID_COLS - 1;
        excelcol_error = 1;
    }
    if (text.isValidUtf16())
        xls_wset(row, column, text);
    else
        xls_set(row, column, QByteArrayLiteral("ill encoding"));
}

void testt::xls_tset_macroman(int row, int column, const QString &text)
{
    if (column > XLS_GRID_COLS - 1) {
        column = XLS_GRID_COLS - 1;
        excelcol_error = 1;
    }
    const QByteArray bytes = textcodec::encodeMacRoman(text);
    if (textcodec::decodeMacRoman(bytes) == text)
        xls_set(row, column, bytes);
    else
        xls_set(row, column, QByteArrayLiteral("ill encoding"));
}

} // namespace qdf::resultfiles
