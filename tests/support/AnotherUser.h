// Runs started as another user (nobody, through setpriv) reach only what that user may reach. A build may
// lie under a folder only its owner may enter (a clone in a folder made by mktemp -d, a home folder of mode
// 700): the programs such a run starts are taken from a copy of the build's program folder, made once per
// test program in a folder of its own that every user may enter, and removed when the test program ends.
#pragma once

#include "tests/support/TestPaths.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <initializer_list>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace another_user {

// The user nobody and its group.
constexpr uid_t NOBODY = 65534;

// A third user, with no name on the system, for a second writer beside nobody.
constexpr uid_t THIRD = 65533;
// The group daemon, which a user of the tests may be given as a supplementary group.
constexpr gid_t DAEMON_GROUP = 1;

// The launcher that starts a program as nobody, without any group of the caller.
inline QStringList setpriv()
{
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(NOBODY), QStringLiteral("--regid=%1").arg(NOBODY),
            QStringLiteral("--clear-groups")};
}

// The launcher that starts a program as the user uid with its own group of the same number and the given
// supplementary groups (none of the caller's).
inline QStringList setpriv(uid_t uid, std::initializer_list<gid_t> groups)
{
    QStringList launcher{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid)};
    if (groups.size() == 0) {
        launcher << QStringLiteral("--clear-groups");
    } else {
        QStringList list;
        for (const gid_t g : groups)
            list << QString::number(g);
        launcher << QStringLiteral("--groups=%1").arg(list.join(u','));
    }
    return launcher;
}

// The build's program folder (the programs and everything read from beside them) as every user reaches
// it; empty when it could not be made. Files are linked where the disk allows, else copied.
inline QString reachable_program_folder()
{
    static QTemporaryDir dir;
    static QString folder;
    if (!folder.isEmpty() || !dir.isValid())
        return folder;
    const QString from = testpaths::binaryPath(QStringLiteral("/bin"));
    const QString to = dir.filePath(QStringLiteral("bin"));
    if (::chmod(QFile::encodeName(dir.path()).constData(), 0755) != 0 || !QDir().mkpath(to))
        return folder;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString copy = to + path.mid(from.size());
        bool ok = true;
        if (info.isSymLink())
            ok = QFile::link(info.symLinkTarget(), copy);
        else if (info.isDir())
            ok = QDir().mkpath(copy) && ::chmod(QFile::encodeName(copy).constData(), 0755) == 0;
        else
            ok = ::link(QFile::encodeName(path).constData(), QFile::encodeName(copy).constData()) == 0 ||
                 QFile::copy(path, copy);
        if (!ok)
            return folder;
    }
    folder = to;
    return folder;
}

} // namespace another_user
