/*
 * Turns a document's name, text, caret position or URL into plain values: a file type, a character
 * range, a pair of line numbers, a folder or a base name. The functions share no state and need no
 * order of calls; lineIndicatorText formats what caretLines returns.
 */
#include "shell/scripttext.h"

#include <QFileInfo>

namespace scripttext {

FileType fileTypeOfName(const QString &name)
{
    if (name.endsWith(QLatin1String("tcl")) || name.endsWith(QLatin1String("TCL")))
        return FT_TCL;
    if (name.endsWith(QLatin1String("spl")) || name.endsWith(QLatin1String("SPL")))
        return FT_SPIL;
    if (name.endsWith(QLatin1String("qdf")) || name.endsWith(QLatin1String("QDF")))
        return FT_QDF;
    if (name.endsWith(QLatin1String("txt")))
        return FT_TEXT;
    // An upper-case "TXT" or a name without a known ending also lands here.
    return FT_TCL;
}

bool namesCompiledType(const QString &name)
{
    for (const char *end : {"tcl", "TCL", "spl", "SPL", "qdf", "QDF"})
        if (name.endsWith(QLatin1String(end)))
            return true;
    return false;
}

TextRange lineRange(const QString &text, int64_t n)
{
    if (n <= 0)
        return {0, text.size()};
    qsizetype start = 0;
    for (int64_t line = 1;; ++line) {
        const qsizetype lf = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype end = lf < 0 ? text.size() : lf;
        const bool last = lf < 0 || lf + 1 == text.size();
        if (line == n || last)
            return {start, end - start};
        start = lf + 1;
    }
}

CaretLines caretLines(const QString &prefix, const SUBFILE *subfiles, int32_t subfnum)
{
    CaretLines c;
    c.local = int32_t(1 + prefix.count(QLatin1Char('\n')));
    c.expanded = c.local;
    if (subfnum <= 0 || !subfiles || c.local < subfiles[0].startline)
        return c;
    const int32_t used = subfnum < NUM_SUBFILES ? subfnum : NUM_SUBFILES;
    int32_t sum = 0;
    for (int32_t k = 0; k < used; ++k) {
        sum += subfiles[k].lines;
        if (k == used - 1 || c.local + sum < subfiles[k + 1].startline) {
            c.expanded = c.local + sum;
            break;
        }
    }
    return c;
}

QString lineIndicatorText(const CaretLines &lines)
{
    return QStringLiteral("Line: %1 : %2").arg(lines.expanded).arg(lines.local);
}

QString homePathOfUrl(const QUrl &fileUrl)
{
    if (!fileUrl.isLocalFile())
        return QString();
    QUrl url = fileUrl;
    if (url.host() == QLatin1String("localhost"))
        url.setHost(QString()); // the local host names no network share
    return QFileInfo(url.toLocalFile()).path();
}

QString scriptNameOfPath(const QString &path)
{
    return QFileInfo(path).completeBaseName();
}

} // namespace scripttext
