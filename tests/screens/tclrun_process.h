// Runs a script through tclrun, the front door the screens' tests drive: the script and its input files
// lie in a fresh folder, which is the script's home.
#pragma once

#include "tests/support/TestPaths.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

struct TclrunResult {
    int exitCode = -1;
    QString out, err;
};

inline QString tclrun_path()
{
    return testpaths::binaryPath(QStringLiteral("/bin/tclrun"));
}

// A picture file of one colour in the folder.
inline void write_picture(const QDir &dir, const QString &name, int w, int h, QColor colour = Qt::red)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    ASSERT_TRUE(img.save(dir.filePath(name), "PNG"));
}

inline void write_script(const QDir &dir, const QString &name, const QString &text)
{
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// Variables set in tclrun's environment over the caller's; a null value removes the variable.
using EnvironmentSettings = QList<QPair<QString, QString>>;

// Starts tclrun on a script of the folder; platform "" keeps the caller's environment, and a display ("" for
// the caller's) names the X server its windows go to.
inline void start_tclrun(QProcess &p, const QDir &dir, const QString &script, const QString &platform,
                         const QString &display = QString(), const EnvironmentSettings &settings = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : settings) {
        if (value.isNull())
            env.remove(name);
        else
            env.insert(name, value);
    }
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(tclrun_path(), {QStringLiteral("--home"), dir.path(), dir.filePath(script)});
}

inline TclrunResult run_tclrun(const QDir &dir, const QString &script, const QString &platform = QStringLiteral("offscreen"),
                               const EnvironmentSettings &settings = {})
{
    QProcess p;
    start_tclrun(p, dir, script, platform, QString(), settings);
    TclrunResult r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
