// Running the independent peers of the converter tests (sox, soxi, Debian's /usr/bin/python3 with mne)
// and small file helpers around them.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

// The program's standard output when it ran and exited 0, else nothing.
inline std::optional<QByteArray> run_peer(const QString &program, const QStringList &args,
                                          const QByteArray &input = {})
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return std::nullopt;
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

inline bool have_program(const QString &name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// True when Debian's Python can import every module named.
inline bool have_python_modules(const QString &modules)
{
    return QFile::exists("/usr/bin/python3") &&
           run_peer("/usr/bin/python3", {"-c", "import " + modules}).has_value();
}

inline QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool write_all(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
