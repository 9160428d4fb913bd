// Where the tests find the project's files and the programs built beside them. They are learnt when the
// test program runs, not compiled in: a test source then compiles to the same object in every checkout,
// so the compiler cache serves a second checkout (a clone, a worktree) as well as the first.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace testpaths {

// The build folder: every test program lies in its bin/.
inline const QString &binaryDir()
{
    static const QString dir =
        QDir::cleanPath(QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath() + QStringLiteral("/.."));
    return dir;
}

// The source folder, as the build folder's CMakeCache.txt names it.
inline const QString &sourceDir()
{
    static const QString dir = [] {
        QFile cache(QDir::cleanPath(binaryDir() + QStringLiteral("/CMakeCache.txt")));
        if (cache.open(QIODevice::ReadOnly)) {
            const QByteArray key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
            while (!cache.atEnd()) {
                const QByteArray line = cache.readLine().trimmed();
                if (line.startsWith(key))
                    return QFile::decodeName(line.mid(key.size()));
            }
        }
        return QString();
    }();
    return dir;
}

// A path inside the build or the source folder; `relative` begins with "/".
inline QString binaryPath(const QString &relative) { return binaryDir() + relative; }
inline QString sourcePath(const QString &relative) { return sourceDir() + relative; }

} // namespace testpaths
