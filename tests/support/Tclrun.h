// tclrun started as its own program on a script, the way the port and device-link tests drive it: the
// script is written into the test's folder, the run's exit status and both output channels come back.
#pragma once

#include "tests/support/TestPaths.h"
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

namespace tclrun_support {

inline const QString tclrun_path = testpaths::binaryPath(QStringLiteral("/bin/tclrun"));

struct RunResult {
    int status = -1; // the exit code, -1 when tclrun crashed or did not end in time
    QString out;
    QString err;
};

// One run at a time; start() and finish() apart let a test play the far end of a port meanwhile.
class Tclrun {
public:
    explicit Tclrun(const QTemporaryDir &dir) : dir_(dir) {}
    void start(const QString &script, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        QFile f(dir_.filePath(QStringLiteral("run.tcl")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script.toUtf8());
        f.close();
        p_.setProcessEnvironment(env);
        p_.setProcessChannelMode(QProcess::SeparateChannels);
        const QStringList args = options_ + QStringList{f.fileName()};
        if (launcher_.isEmpty())
            p_.start(program_, args);
        else
            p_.start(launcher_.first(), launcher_.mid(1) + QStringList{program_} + args);
        ASSERT_TRUE(p_.waitForStarted(10000));
    }
    RunResult finish()
    {
        EXPECT_TRUE(p_.waitForFinished(60000));
        err_ += p_.readAllStandardError();
        return {p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1,
                QString::fromUtf8(p_.readAllStandardOutput()), QString::fromUtf8(std::exchange(err_, QByteArray()))};
    }
    // Waits up to ms until the run's standard error stream so far holds text; finish() still gives all of it.
    bool waitForError(const QString &text, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            err_ += p_.readAllStandardError();
            if (QString::fromUtf8(err_).contains(text))
                return true;
            if (clock.elapsed() > ms || p_.state() == QProcess::NotRunning)
                return false;
            p_.waitForReadyRead(100); // the other stream's bytes are gathered meanwhile too
        }
    }
    // Command-line options put in front of the script's name (--plain-interpreter).
    void setOptions(const QStringList &options) { options_ = options; }
    // Another copy of tclrun (one in a program folder of the test's own).
    void setProgram(const QString &program) { program_ = program; }
    // A program that starts tclrun with its arguments, as setpriv does to run it as another user.
    void setLauncher(const QStringList &launcher) { launcher_ = launcher; }
    // The running tclrun (or its launcher, which becomes it).
    qint64 processId() const { return p_.processId(); }
    RunResult run(const QString &script, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        start(script, env);
        return finish();
    }

private:
    const QTemporaryDir &dir_;
    QStringList options_;
    QStringList launcher_;
    QString program_ = tclrun_path;
    QProcess p_;
    QByteArray err_; // read by waitForError, not yet given by finish()
};

} // namespace tclrun_support
