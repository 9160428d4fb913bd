/*
 * Reads RTF in one pass over the bytes and hands the text, run by run, to a sink that either
 * collects a plain string or fills a QTextDocument. The parser keeps the current formatting in a
 * CharState, saved at an opening brace and restored at the closing one, so formatting and skipped
 * destinations end with their group. Characters gather in a pending string that is flushed before
 * character formatting changes, so a run reaches the sink with the formatting it was written
 * under. The colour table fills during the same pass, and the document sink reads it through a
 * pointer that must be set before run().
 */
#include "shell/rtfimport.h"

#include "engine/textcodec.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace rtf {

namespace {

// Windows code page 1252 from 0x80 to 0x9F (the rest of the page is ISO Latin-1); 0 = unused byte.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

struct CharState {
    bool bold = false, italic = false, underline = false;
    int halfPoints = 0; // 0: the document's default size
    int colour = 0;     // index into the colour table, 0 = automatic
    Qt::Alignment align = Qt::AlignLeft;
    int ucSkip = 1; // characters that stand in for each \uN
    enum Destination { Text, Skip, ColourTable } dest = Text;
};

// paragraph() closes the text handed over since the last call, so the paragraph's formatting
// arrives after its text.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void text(const QString &t, const CharState &s) = 0;
    virtual void paragraph(const CharState &s) = 0;
};

class Parser {
public:
    Parser(const QByteArray &in, Sink &sink) : in(in), sink(sink) {}

    void run()
    {
        while (pos < in.size()) {
            const char c = in[pos];
            if (c == '{') {
                ++pos;
                flush();
                stack.push_back(st);
            } else if (c == '}') {
                ++pos;
                // Flushed before the restore, because the pending text still belongs to the inner
                // group's formatting.
                flush();
                // A closing brace with no partner leaves the state as it is.
                if (!stack.empty()) {
                    st = stack.back();
                    stack.pop_back();
                }
            } else if (c == '\\') {
                ++pos;
                control();
            } else if (c == '\r' || c == '\n') {
                // Line breaks in the file only wrap the source; paragraphs come from control words
                // or an escaped line break.
                ++pos;
            } else {
                ++pos;
                character(byteChar(uint8_t(c)));
            }
        }
        flush();
    }

    std::vector<QColor> colours; // the colour table; entry 0 is the automatic colour

private:
    QChar byteChar(uint8_t b) const
    {
        if (b < 0x80)
            return QChar(b);
        if (macRoman)
            return textcodec::decodeMacRoman(QByteArray(1, char(b))).at(0);
        // Byte 0x93 is entry 19 of the table, the left double quote 0x201C; an unused byte shows
        // as the replacement character.
        if (b < 0xA0)
            return CP1252_HIGH[b - 0x80] ? QChar(CP1252_HIGH[b - 0x80]) : QChar(0xFFFD);
        return QChar(b);
    }

    // One character of text: taken, skipped after a \uN, or read as part of the colour table.
    void character(QChar ch)
    {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (st.dest == CharState::ColourTable) {
            if (ch == u';') {
                // A semicolon ends an entry. In "\colortbl;\red255\green0\blue0;" the first one
                // adds an invalid colour as entry 0, and the second adds red, which \cf1 then
                // selects.
                colours.push_back(colourSeen ? QColor(red, green, blue) : QColor());
                red = green = blue = 0;
                colourSeen = false;
            }
            return;
        }
        if (st.dest == CharState::Skip)
            return;
        pending += ch;
    }

    void flush()
    {
        if (!pending.isEmpty() && st.dest == CharState::Text)
            sink.text(pending, st);
        pending.clear();
    }

    // A formatting change: the text so far keeps the old formatting.
    void set(auto CharState::*field, auto value)
    {
        if (st.*field != value) {
            flush();
            st.*field = value;
        }
    }

    void control()
    {
        if (pos >= in.size())
            return;
        const char c = in[pos];
        if (!std::isalpha(uint8_t(c))) {
            ++pos;
            switch (c) {
            case '\\':
            case '{':
            case '}':
                character(QChar(c));
                break;
            case '~':
                character(QChar(0x00A0));
                break;
            case '_':
                character(QChar(u'-'));
                break;
            case '*':
                flush();
                // Lasts until the closing brace brings back the state saved for the group.
                st.dest = CharState::Skip;
                break;
            case '\'': {
                const QByteArray hex = in.mid(pos, 2);
                bool ok = false;
                const int b = hex.toInt(&ok, 16);
                // Near the end of the input mid() gives fewer than two bytes; moving by what it
                // gave keeps pos within the input.
                pos += hex.size();
                if (ok)
                    character(byteChar(uint8_t(b)));
                break;
            }
            case '\n':
            case '\r':
                // Of an escaped CR LF only the CR arrives here; run() passes over the LF, so the
                // pair makes one paragraph.
                paragraph();
                break;
            default: // \- optional hyphen, \: index entry and other symbols show nothing
                break;
            }
            return;
        }
        const qsizetype start = pos;
        while (pos < in.size() && std::isalpha(uint8_t(in[pos])))
            ++pos;
        const QByteArray word = in.mid(start, pos - start);
        bool hasParam = false;
        int param = 0;
        const qsizetype numStart = pos;
        if (pos < in.size() && (in[pos] == '-' || std::isdigit(uint8_t(in[pos])))) {
            ++pos;
            // Takes ten characters at most, the sign included. Ten digits can still overflow an
            // int: for 9999999999 toInt() fails and the word counts as having no parameter.
            while (pos < in.size() && std::isdigit(uint8_t(in[pos])) && pos - numStart < 10)
                ++pos;
            param = in.mid(numStart, pos - numStart).toInt(&hasParam);
        }
        // One blank after a control word belongs to the word; a second one is text.
        if (pos < in.size() && in[pos] == ' ')
            ++pos;
        word_(word, hasParam, param);
    }

    void paragraph()
    {
        if (st.dest != CharState::Text)
            return;
        flush();
        sink.paragraph(st);
    }

    void word_(const QByteArray &w, bool hasParam, int p)
    {
        // A control word right after \uN may be the stand-in for it.
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        // Groups whose content is not body text. For a field only the instruction (fldinst) is
        // passed over, so its result still shows.
        static const char *const skipped[] = {"fonttbl", "stylesheet", "info", "pict", "object", "header", "footer",
                                              "headerl", "headerr", "footerl", "footerr", "listtable",
                                              "listoverridetable", "rsidtbl", "generator", "xmlnstbl", "themedata",
                                              "colorschememapping", "latentstyles", "datastore", "filetbl",
                                              "revtbl", "nonshppict", "fldinst", "bkmkstart", "bkmkend"};
        for (const char *s : skipped)
            if (w == s) {
                flush();
                st.dest = CharState::Skip;
                return;
            }
        const bool on = !hasParam || p != 0;
        if (w == "colortbl") {
            flush();
            st.dest = CharState::ColourTable;
        } else if (w == "red" || w == "green" || w == "blue") {
            (w == "red" ? red : w == "green" ? green : blue) = std::clamp(p, 0, 255);
            // Tells a black entry, \red0\green0\blue0, from an empty one, which means the
            // automatic colour.
            colourSeen = true;
        } else if (w == "par" || w == "line" || w == "sect" || w == "page") {
            paragraph();
        } else if (w == "tab") {
            character(u'\t');
        } else if (w == "emdash") {
            character(QChar(0x2014));
        } else if (w == "endash") {
            character(QChar(0x2013));
        } else if (w == "bullet") {
            character(QChar(0x2022));
        } else if (w == "lquote") {
            character(QChar(0x2018));
        } else if (w == "rquote") {
            character(QChar(0x2019));
        } else if (w == "ldblquote") {
            character(QChar(0x201C));
        } else if (w == "rdblquote") {
            character(QChar(0x201D));
        } else if (w == "u" && hasParam) {
            // A negative parameter stands for a code unit above 32767.
            const QChar ch(char16_t(p < 0 ? p + 65536 : p));
            const int skip = st.ucSkip;
            character(ch);
            pendingSkip = skip;
        } else if (w == "uc" && hasParam) {
            st.ucSkip = std::clamp(p, 0, 16);
        } else if (w == "mac" || (w == "ansicpg" && p == 10000)) {
            macRoman = true;
        } else if (w == "ansi" || (w == "ansicpg" && p != 10000)) {
            macRoman = false;
        } else if (w == "b") {
            set(&CharState::bold, on);
        } else if (w == "i") {
            set(&CharState::italic, on);
        } else if (w == "ul") {
            set(&CharState::underline, on);
        } else if (w == "ulnone") {
            set(&CharState::underline, false);
        } else if (w == "fs" && hasParam) {
            set(&CharState::halfPoints, std::clamp(p, 2, 2000));
        } else if (w == "cf" && hasParam) {
            set(&CharState::colour, p);
        } else if (w == "plain") {
            // The fields below are assigned directly, not through set(), so the text written under
            // the old formatting has to go out first.
            flush();
            st.bold = st.italic = st.underline = false;
            st.halfPoints = 0;
            st.colour = 0;
        } else if (w == "pard") {
            // Alignment needs no flush: a paragraph takes the value in force when paragraph() ends
            // it.
            st.align = Qt::AlignLeft;
        } else if (w == "qc") {
            st.align = Qt::AlignHCenter;
        } else if (w == "qr") {
            st.align = Qt::AlignRight;
        } else if (w == "qj") {
            st.align = Qt::AlignJustify;
        } else if (w == "ql") {
            st.align = Qt::AlignLeft;
        } else if (w == "bin" && hasParam) {
            // Binary data of an embedded object: passed over whole.
            pos += std::max(0, p);
        }
        // Every other control word changes nothing that the viewer shows.
    }

    // Held by reference, like the sink: both must outlive the parser.
    const QByteArray &in;
    Sink &sink;
    qsizetype pos = 0;
    CharState st;
    std::vector<CharState> stack;
    QString pending; // text not yet handed to the sink
    int pendingSkip = 0;
    bool macRoman = false;
    int red = 0, green = 0, blue = 0;
    bool colourSeen = false;
};

class PlainSink : public Sink {
public:
    void text(const QString &t, const CharState &) override { out += t; }
    void paragraph(const CharState &) override { out += u'\n'; }
    QString out;
};

class DocumentSink : public Sink {
public:
    explicit DocumentSink(QTextDocument &doc) : cursor(&doc) {}
    void text(const QString &t, const CharState &s) override
    {
        QTextCharFormat f;
        f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(s.italic);
        f.setFontUnderline(s.underline);
        // \fs24 gives 24 half points, so 12 points. At 0 no size is set and the document's default
        // font decides.
        if (s.halfPoints > 0)
            f.setFontPointSize(s.halfPoints / 2.0);
        // The cast turns a negative index into a huge one, so a single comparison rejects both
        // ends. Such an index, or an automatic colour, leaves the foreground unset.
        if (size_t(s.colour) < colours->size() && (*colours)[size_t(s.colour)].isValid())
            f.setForeground((*colours)[size_t(s.colour)]);
        cursor.insertText(t, f);
        align = s.align;
    }
    void paragraph(const CharState &s) override
    {
        QTextBlockFormat b = cursor.blockFormat();
        b.setAlignment(s.align);
        // Applied to the block just filled, before insertBlock() opens the next one, which starts
        // with the same block format.
        cursor.setBlockFormat(b);
        cursor.insertBlock();
    }
    QTextCursor cursor;
    const std::vector<QColor> *colours = nullptr;
    Qt::Alignment align = Qt::AlignLeft;
};

} // namespace

bool isRtf(const QByteArray &bytes)
{
    // The signature must begin at the very first byte; a blank or a byte-order mark before it
    // gives false.
    return bytes.startsWith("{\\rtf");
}

QString plainText(const QByteArray &bytes)
{
    PlainSink sink;
    Parser(bytes, sink).run();
    return sink.out;
}

void importInto(const QByteArray &bytes, QTextDocument &doc)
{
    doc.clear();
    DocumentSink sink(doc);
    Parser parser(bytes, sink);
    // A pointer and not a copy, because the table is still empty here and fills while run() works.
    sink.colours = &parser.colours;
    parser.run();
}

QString plainTextOfFile(const QString &path)
{
    QString file = path;
    // An rtfd package is a directory on disk, with its text in this file.
    if (QFileInfo(path).isDir())
        file = QDir(path).filePath(QStringLiteral("TXT.rtf"));
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return plainText(f.readAll());
}

} // namespace rtf
