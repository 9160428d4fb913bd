#include "engine/paths.h"

#include "engine/TCL_EXECUTE.h"

#include "engine/TCL_COMPILER.h"
#include "engine/script_file.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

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
    // Text only: once a base folder is set, every "/" name lies below it, whatever exists at the
    // file-system root (so "/tmp/x.txt" is the experiment's tmp folder, never the system's). Without a
    // base folder the name stands as written.
    if (t.startsWith(QLatin1Char('/')))
        return globalpath + (t.size() == 1 ? QString() : t);
    return t;
}

// Reads an include file as UTF-8 (by the rule for script-named files); false when it cannot be read or
// is not valid UTF-8.
bool read_include_text(const QString &path, QString &text)
{
    const std::optional<QByteArray> read = read_script_file(path);
    if (!read)
        return false;
    const QByteArray &bytes = *read;
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decode(bytes);
    if (decode.hasError())
        return false;
    TCL_COMPILER::normalise_line_ends(text);
    return true;
}

// Where an include name is read from (the include path rule). A name beginning with "paket" loses those
// five letters and lies in the program folder, any other in the home path; what is left then goes on by
// the rule: "/" names lie below that folder, "../" names in its parent folder, and a plain name is read as
// written (relative to the program folder after "paket"). A "/" name (without "paket") that names nothing
// below the home path but an existing file of this machine is read from there: scripts that include by an
// absolute path keep working, while a folder of the script's own never depends on what the machine has at
// its root.
QString ConstructIncludePath(const QString &name, const QString &homepath)
{
    const bool paket = name.startsWith(QLatin1String("paket"));
    const QString folder = paket ? program_folder() : homepath;
    const QString rest = paket ? name.mid(5) : name;
    if (rest.startsWith(QLatin1Char('/'))) {
        const QString below = folder + rest;
        if (!paket && !QFileInfo::exists(below) && QFileInfo::exists(rest))
            return rest;
        return below;
    }
    if (rest.startsWith(QLatin1String("../"))) {
        const QString parent = parent_folder(folder);
        return parent.endsWith(QLatin1Char('/')) ? parent + rest.mid(3) : parent + rest.mid(2);
    }
    if (paket)
        return rest.isEmpty() ? folder : folder + QLatin1Char('/') + rest;
    return rest;
}

QString program_folder()
{
    return QCoreApplication::applicationDirPath();
}

namespace {
// "paket" names the program folder; "paket/sub" a folder below it. Anything else behind "paket" is
// not used. The rest is appended as a path component: doubled and trailing separators fall away, so
// "paket/stim/" is the same base folder as "paket/stim".
QString paket_folder(const QString &t)
{
    const QString rest = t.mid(5);
    if (!rest.startsWith(QLatin1Char('/')))
        return program_folder();
    const QStringList parts = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? program_folder() : program_folder() + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}
} // namespace

void TCL_EXECUTE::SetGlobalPath(const QString &t)
{
    if (t.startsWith(QLatin1String("paket")))
        globalpath = paket_folder(t);
    else if (t.startsWith(QLatin1String("home")))
        globalpath = homepath;
    // A "/" name whose first folder exists at the root is an absolute path and becomes the base folder as
    // it stands; any other "/" name is a folder below the base folder set before, by the script path rule
    // (taking it as it stands would make "/data" a folder at the root).
    else if (t.startsWith(QLatin1Char('/')))
        globalpath = is_root_absolute(t) ? t : ConstructPath(t);
    else
        globalpath = t;
}

void TCL_EXECUTE::SetGlobalZDath(const QString &t)
{
    if (t.startsWith(QLatin1String("paket")))
        globalzdath = program_folder();
    else if (t.startsWith(QLatin1String("home")))
        globalzdath = homepath;
    else
        globalzdath = t;
}

bool TCL_EXECUTE::ChkFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

QString TCL_EXECUTE::SelectFile(int32_t mode, const QString &opt1, const QString &opt2)
{
    platform::FilePanel panel;
    if (mode == 0) {
        panel.kind = platform::FilePanel::Kind::OpenFile;
        panel.button = QStringLiteral("Open");
        panel.message = opt1;
    } else if (mode == 2) {
        panel.kind = platform::FilePanel::Kind::OpenFileOrFolder;
        panel.button = QStringLiteral("Select");
        panel.message = opt1;
    } else {
        panel.kind = platform::FilePanel::Kind::Save;
        panel.button = QStringLiteral("Save");
        panel.message = opt2;
        panel.proposedName = opt1;
    }
    if (!extens.isEmpty() && panel.kind != platform::FilePanel::Kind::Save)
        panel.types = QStringList{extens};
    if (!dirpath.isEmpty())
        panel.startFolder = ConstructPath(dirpath);
    QString chosen = platform::current().filePanel(panel);
    if (chosen.isNull())
        return QStringLiteral("");
    chosen.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return chosen;
}
