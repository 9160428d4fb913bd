// The first-generation converter, which replays the questionnaire's path (labels, jumps, END) over the
// fields of each run in order, and the re-encoder of text files. Both belong to the TEST statement.
#include "questionnaire/results/result_converter.h"

#include "questionnaire/results/result_text.h"
#include "engine/textcodec.h"
#include "engine/whole_file.h"
#include "engine/xls_layer.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <array>
#include <exception>
#include <optional>
#include <vector>

namespace qdf::resultfiles {

namespace {

// Lines past this many entries are dropped, so their questions get neither a column nor an answer.
constexpr int DIDP_MAX = 1000; // entries of the replay table
constexpr int DIDP_DEST = 8;   // jump labels of one entry

// The word that no entry carries: a jump to it passes the rest of the table.
const QString END_LABEL = QStringLiteral("ende");

// One source line in replay form. HEADER is set just for questions and FILE, and each entry that
// has it owns one column: run() writes the header cell, record() the cell under it.
struct DIDP {
    std::optional<QString> HEADER;
    QString LABEL;
    std::array<QString, DIDP_DEST> DEST;
    int16_t VALUE = 0;
    QString CODE;
};

// A word added here also needs its own branch in record(), where the final else would otherwise
// read it as a FILE.
bool isQuestion(const QString &c)
{
    return c == u"ASK1" || c == u"ASKS" || c == u"ASK2" || c == u"ASKA" || c == u"ASKM" || c == u"INPUT" ||
           c == u"TIMS";
}

std::vector<DIDP> entryTable(const QStringList &lines)
{
    // Lines that start with other words are ignored. Each word here has a branch in record(); one
    // added without it would stop the replay with REPLAY_UNKNOWN_ENTRY.
    static const QStringList known = {QStringLiteral("ASK1"), QStringLiteral("ASK2"), QStringLiteral("ASKA"),
                                      QStringLiteral("INPUT"), QStringLiteral("TIMS"), QStringLiteral("ASKS"),
                                      QStringLiteral("ASKM"), QStringLiteral("FILE"), QStringLiteral("END"),
                                      QStringLiteral("SKIP"), QStringLiteral("SKIPU"), QStringLiteral("SRH"),
                                      QStringLiteral("SRL"), QStringLiteral("SRE"), QStringLiteral("SRN")};
    std::vector<DIDP> table;
    for (const QString &line : lines) {
        if (int(table.size()) >= DIDP_MAX)
            break;
        const QStringList words = line.split(u' ');
        const QString &first = words.at(0);
        if (first.isEmpty())
            continue;
        DIDP e;
        // The colon stays part of the label, so a jump must name its target with it, as in "SKIP
        // :a".
        if (first.startsWith(u':')) {
            e.LABEL = first;
            e.CODE = QStringLiteral("NOP");
            table.push_back(e);
            continue;
        }
        if (!known.contains(first))
            continue;
        e.CODE = first;
        const QStringList parts = line.split(u'"');
        if (isQuestion(first)) {
            e.HEADER = parts.value(1);
        } else if (first == u"FILE") {
            e.HEADER = words.value(1);
        } else if (first == u"SKIP" || first == u"SKIPU") {
            // A missing destination gives an empty word. That equals the empty LABEL of the next
            // entry that is not a label, so such a jump passes over nothing.
            e.DEST[0] = words.value(1);
        } else if (first != u"END") {
            e.VALUE = int16_t(pieceInt(words.value(1)));
            e.DEST[0] = words.value(2);
        }
        // Splitting at the quotes puts the text after answer k in part 2k+2. For ASKS "h" 2 "A" :a
        // "B" :b, parts 4 and 6 are " :a " and " :b"; each starts with a blank, so word 1 is the
        // label.
        if (first == u"ASKS")
            for (int k = 1; k <= DIDP_DEST; ++k)
                e.DEST[size_t(k - 1)] = parts.value(2 * k + 2).split(u' ').value(1);
        table.push_back(e);
    }
    return table;
}

// Narrow (ISO Latin-1) when the text has that form, wide otherwise, so no character is lost.
void latin1Cell(int row, int col, const QString &text)
{
    // Columns beyond the grid all go to its last column, and the flag records it. The text table
    // still gets every cell.
    if (col > XLS_GRID_COLS - 1) {
        col = XLS_GRID_COLS - 1;
        excelcol_error = 1;
    }
    bool latin1 = true;
    for (QChar c : text)
        if (c.unicode() > 0xFF) {
            latin1 = false;
            break;
        }
    if (latin1)
        xls_set(row, col, text.toLatin1());
    else
        xls_wset(row, col, text);
}

class Replay {
public:
    int32_t run(const QString &qdfp, const QString &sp, const QString &dp);

private:
    void record(const QStringList &fields, int row);
    void cell(int row, const QString &text)
    {
        table += '\t' + text.toUtf8();
        latin1Cell(row, col, text);
        ++col;
    }
    // Moves on by one column without touching the workbook, which keeps later cells under their
    // headers.
    void empty()
    {
        table += '\t';
        ++col;
    }

    std::vector<DIDP> entries;
    QByteArray table;
    int col = 3;
    int32_t error = REPLAY_DONE;
};

// Walks the entries once, with pos as the next unread field of the record. The caller must pass at
// least three fields; reads past the end give empty text, so a cut-off record yields empty cells.
void Replay::record(const QStringList &fields, int row)
{
    table += fields.at(0).toUtf8() + '\t' + fields.at(1).toUtf8() + '\t' + fields.at(2).toUtf8();
    for (int i = 0; i < 3; ++i)
        latin1Cell(row, i, fields.at(i));
    const bool user = fields.at(0) == u"USER";
    qsizetype pos = 3;
    col = 3;
    int16_t last = 0;
    std::optional<QString> pending;
    auto field = [&](qsizetype at) { return fields.value(at); };

    for (const DIDP &e : entries) {
        // While a jump is pending, questions are passed over until its label turns up. The walk
        // only goes forward, so a jump to an earlier label empties the rest of the row.
        if (pending && e.LABEL == *pending)
            pending.reset();
        const QString &code = e.CODE;
        if (code == u"NOP")
            continue;
        if (isQuestion(code) || code == u"FILE") {
            if (pending) {
                empty();
                continue;
            }
            // pos stays on TIMOUT, so the remaining questions are empty and the word itself ends
            // up in the ENDCODE column.
            if (field(pos) == u"TIMOUT") {
                empty();
                pending = END_LABEL;
                continue;
            }
            // A mismatch is only noted: the fields are still taken as this question's answer, and
            // run() returns the code after writing its files.
            if (code != u"FILE" && field(pos) != e.HEADER.value_or(QString()))
                error = REPLAY_HEADER_MISMATCH;
            if (code == u"ASK1" || code == u"ASKS") {
                last = int16_t(pieceInt(field(pos + 1)));
                cell(row, field(pos + 2));
                pos += 3;
                // The answer's code selects its jump: code 2 takes DEST[1]. An answer without a
                // label goes on with the next entry.
                if (code == u"ASKS" && last >= 1 && last <= DIDP_DEST)
                    pending = e.DEST[size_t(last - 1)];
            } else if (code == u"ASK2" || code == u"ASKA") {
                const QString v = field(pos + 1);
                last = int16_t(pieceInt(v));
                table += '\t' + v.toUtf8();
                xls_dset(row, std::min(col, XLS_GRID_COLS - 1), double(pieceInt(v)));
                if (col > XLS_GRID_COLS - 1)
                    excelcol_error = 1;
                ++col;
                pos += 2;
            } else if (code == u"ASKM") {
                // The fields are header, code, count, then the answers. With 10 fields and pos 4,
                // at most 10 - 7 = 3 answers are read. The inner max keeps the upper bound from
                // falling below 0, which std::clamp does not allow.
                last = int16_t(pieceInt(field(pos + 1)));
                // No more answers than the record holds.
                const qsizetype n = std::clamp<qsizetype>(pieceInt(field(pos + 2)), 0,
                                                          std::max<qsizetype>(0, fields.size() - (pos + 3)));
                QStringList chosen;
                for (qsizetype i = 0; i < n; ++i)
                    chosen << field(pos + 3 + i);
                cell(row, chosen.join(u','));
                pos += 3 + n;
            } else if (code == u"INPUT" || code == u"TIMS") {
                cell(row, field(pos + 1));
                pos += 2;
            } else { // FILE
                if (field(pos) != u"BEGSUB" || field(pos + 1) != e.HEADER.value_or(QString()))
                    error = REPLAY_HEADER_MISMATCH;
                cell(row, field(pos + 1));
                pos += 2;
            }
            continue;
        }
        if (code == u"SKIP") {
            // A jump already pending is kept, since the run never reached this line.
            if (!pending)
                pending = e.DEST[0];
        } else if (code == u"SKIPU") {
            if (!pending && user)
                pending = e.DEST[0];
        } else if (code == u"SRE" || code == u"SRN" || code == u"SRH" || code == u"SRL") {
            if (!pending) {
                // SRH jumps when the last answer is below VALUE, SRL when it is above. After
                // answer 2, "SRH 3 :x" jumps and "SRL 3 :x" does not.
                const bool take = code == u"SRE"   ? last == e.VALUE
                                  : code == u"SRN" ? last != e.VALUE
                                  : code == u"SRH" ? last < e.VALUE
                                                   : last > e.VALUE;
                if (take)
                    pending = e.DEST[0];
            }
        } else if (code == u"END") {
            if (!pending)
                pending = END_LABEL;
        } else {
            error = REPLAY_UNKNOWN_ENTRY;
            break;
        }
    }
    // Whatever field follows the last answer read is the end code.
    const QString end = field(pos);
    table += '\t' + end.toUtf8() + '\n';
    latin1Cell(row, col, end);
}

int32_t Replay::run(const QString &qdfp, const QString &sp, const QString &dp)
{
    xls_create(1);
    QStringList lines;
    // An unreadable questionnaire gives no entries, so the table has just the three fixed columns
    // and ENDCODE.
    if (std::optional<QString> source = readUtf8File(qdfp))
        lines = source->split(u'\n');
    entries = entryTable(lines);

    WholeFile tableFile(dp);
    if (!tableFile.open(QIODevice::WriteOnly)) {
        noteUnwritten(dp, tableFile.errorString());
        return -1;
    }
    table = "START\tTIME\tDATE";
    latin1Cell(0, 0, QStringLiteral("START"));
    latin1Cell(0, 1, QStringLiteral("TIME"));
    latin1Cell(0, 2, QStringLiteral("DATE"));
    col = 3;
    for (const DIDP &e : entries)
        if (e.HEADER) {
            table += '\t' + e.HEADER->toUtf8();
            latin1Cell(0, col++, *e.HEADER);
        }
    table += "\tENDCODE\n";
    latin1Cell(0, col, QStringLiteral("ENDCODE"));

    if (std::optional<QString> readable = readResultFile(sp)) {
        // The row follows the record's position, below header row 0. A record with under three
        // fields leaves its workbook row blank but adds no line to the text table.
        const QStringList records = readable->split(u'\r');
        for (qsizetype i = 0; i < records.size(); ++i) {
            const QStringList fields = records.at(i).split(u'\t');
            if (fields.size() >= 3)
                record(fields, int(std::min<qsizetype>(i + 1, XLS_GRID_ROWS)));
        }
    }
    // The table goes to its file once, in the UTF-16 it ends in, and together with its workbook.
    const QFileInfo fi(dp);
    QString name = fi.fileName();
    // Cuts at the first dot: "a.b.txt" gives "a.xls".
    if (qsizetype dot = name.indexOf(u'.'); dot >= 0)
        name.truncate(dot);
    writeTableWithWorkbook(tableFile, encodeUtf16LE(QString::fromUtf8(table)),
                           QDir(fi.path()).filePath(name + QStringLiteral(".xls")));
    return error;
}

} // namespace

// Each call uses a new Replay, because run() does not reset error.
int32_t testt::ycnv_idp(const QString &qdfp, const QString &sp, const QString &dp, int32_t)
{
    try {
        return Replay().run(qdfp, sp, dp);
    } catch (const std::exception &e) {
        platform::current().alert(QStringLiteral("Execution Error!"),
                                  QStringLiteral("TEST error: ") + QString::fromLocal8Bit(e.what()),
                                  {QStringLiteral("OK")});
        return REPLAY_UNKNOWN_ENTRY;
    }
}

// An unreadable source or an unknown flag returns false before the destination is touched.
bool testt::conv_coding(const QString &spath, const QString &dpath, int32_t flags)
{
    const std::optional<QString> text = readResultFile(spath);
    if (!text)
        return false;
    QByteArray bytes;
    switch (flags) {
    case 1:
        bytes = encodeUtf16LE(*text);
        break;
    case 2:
        bytes = text->toUtf8();
        break;
    case 3:
        bytes = textcodec::encodeMacRoman(*text);
        break;
    default:
        return false;
    }
    return replaceFile(dpath, bytes);
}

} // namespace qdf::resultfiles
