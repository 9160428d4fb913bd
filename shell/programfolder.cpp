/*
 * Keeps one folder for the whole process, worked out from the running executable when first asked
 * for, unless set() has stored one before.
 */
#include "shell/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace programfolder {

namespace {
QString folder;
}

QString path()
{
    if (folder.isEmpty())
        folder = ofExecutable();
    return folder;
}

void set(const QString &f)
{
    folder = f;
}

QString ofExecutable()
{
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // Without /proc, Qt's own answer below serves.
    if (exe.exists())
        return QFileInfo(exe.canonicalFilePath()).path();
    return QCoreApplication::applicationDirPath();
}

QString file(const QString &name)
{
    return QDir(path()).filePath(name);
}

} // namespace programfolder
