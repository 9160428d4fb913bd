// Build-time tool: writes the help documents of the program folder as RTF from their plain sources.
// A source line beginning with "# " becomes a heading; a line with a diamond is a command entry whose
// syntax is set in bold; every other line is a paragraph. Characters outside ASCII are written as \uN.
//
//   kolv_manualgen SOURCE.txt DESTINATION.rtf
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstdio>

namespace {

QByteArray escaped(const QString &text)
{
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u < 0x80) {
            out += char(u);
        } else {
            // \uN takes a signed 16-bit number; the "?" stands in for readers without Unicode.
            out += "\\u" + QByteArray::number(int(int16_t(u))) + '?';
        }
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kolv_manualgen SOURCE.txt DESTINATION.rtf\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "kolv_manualgen: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString text = QString::fromUtf8(in.readAll());
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1\\fmodern Courier;}}\n"
                     "{\\colortbl;\\red0\\green0\\blue128;}\n\\f0\\fs24\n";
    constexpr char16_t DIAMOND = 0x25C6;
    for (const QString &line : text.split(u'\n')) {
        if (line.startsWith(QLatin1String("# "))) {
            rtf += "\\pard\\sb240\\sa120{\\b\\fs32\\cf1 " + escaped(line.mid(2)) + "}\\par\n";
        } else if (line.contains(DIAMOND)) {
            // The diamonds stay in the text: the command picker finds the entries by them.
            const qsizetype second = line.indexOf(DIAMOND, line.indexOf(DIAMOND) + 1);
            const QString head = second < 0 ? line : line.left(second);
            const QString rest = second < 0 ? QString() : line.mid(second);
            rtf += "\\pard\\sb120{\\f1\\b " + escaped(head) + "}" + escaped(rest) + "\\par\n";
        } else {
            rtf += "\\pard " + escaped(line) + "\\par\n";
        }
    }
    rtf += "}\n";
    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(rtf) != rtf.size() || !out.commit()) {
        std::fprintf(stderr, "kolv_manualgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
