#include "engine/paths.h"

#include "engine/TCL_EXECUTE.h"

#include <QFileInfo>

QString globalpath;

bool is_root_absolute(const QString &t)
{
    if (!t.startsWith(QLatin1Char('/')))
        return false;
    const qsizetype end = t.indexOf(QLatin1Char('/'), 1);
    const QString first = t.mid(1, end < 0 ? -1 : end - 1);
    if (first.isEmpty() || first == QLatin1String(".") || first == QLatin1String(".."))
        return false;
    return QFileInfo(QLatin1Char('/') + first).isDir();
}

namespace {
// The folder above p: trailing separators are ignored, and the root stays the root.
QString parent_folder(const QString &p)
{
    QString s = p;
    while (s.size() > 1 && s.endsWith(QLatin1Char('/')))
        s.chop(1);
    const qsizetype slash = s.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return s.left(slash);
}
} // namespace

QString TCL_EXECUTE::ConstructPath(const QString &t) const
{
    if (t.isEmpty())
        return t;
    // One level only: "../../a" keeps its second "../" in the text, as scripts have always seen it.
    if (t.startsWith(QLatin1String("../"))) {
        const QString parent = parent_folder(globalpath);
        return parent.endsWith(QLatin1Char('/')) ? parent + t.mid(3) : parent + t.mid(2);
    }
    if (t.startsWith(QLatin1Char('/'))) {
        if (is_root_absolute(t))
            return t;
        return globalpath + (t.size() == 1 ? QString() : t);
    }
    return t;
}
