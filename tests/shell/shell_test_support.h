// Shared helpers of the shell tests: an offscreen application, the headless platform, temporary folders
// and the independent python oracle.
#pragma once

#include "platform/HeadlessPlatform.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// One QApplication for the whole test program, on the offscreen platform.
inline void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "shell_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives until the program ends
}

// Installs a fresh headless platform for one test.
class HeadlessScope {
public:
    HeadlessScope() { platform::install(&headless); }
    ~HeadlessScope() { platform::install(nullptr); }
    platform::HeadlessPlatform headless;
};

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Runs /usr/bin/python3 with a script and its arguments (sys.argv[1] ...); stdin in, stdout out. Fails the test on a non-zero exit.
inline QByteArray python(const QString &script, const QByteArray &input = {}, const QStringList &args = {})
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    EXPECT_TRUE(p.waitForStarted(10000));
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}
