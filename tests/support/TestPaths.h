// Where the tests find the project's files and the programs built beside them. They are learnt when the
// test program runs, not compiled in: a test source then compiles to the same object in every checkout,
// so the compiler cache serves a second checkout (a clone, a worktree) as well as the first.
#pragma once

#include <QByteArray>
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

// The source folder, as the build folder's CMakeCache.txt names it. Every test program that names a
// source file learns it when it starts, so the cache is read whole and searched once: a line-by-line read
// allocates a buffer per line, which under the sanitizers costs a good part of a test program's start.
inline const QString &sourceDir()
{
    static const QString dir = [] {
        QFile cache(QDir::cleanPath(binaryDir() + QStringLiteral("/CMakeCache.txt")));
        if (!cache.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray text = cache.readAll();
        const QByteArray key = "\nCMAKE_HOME_DIRECTORY:INTERNAL=";
        const qsizetype at = text.indexOf(key);
        if (at < 0)
            return QString();
        const qsizetype from = at + key.size();
        qsizetype end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        return QFile::decodeName(text.mid(from, end - from).trimmed());
    }();
    return dir;
}

// A path inside the build or the source folder; `relative` begins with "/".
inline QString binaryPath(const QString &relative) { return binaryDir() + relative; }
inline QString sourcePath(const QString &relative) { return sourceDir() + relative; }

} // namespace testpaths
