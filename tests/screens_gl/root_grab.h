// What the tests under an X server share: the root window as a picture (ImageMagick's import reads it
// through the X server), tclrun's output read until a word comes, a script run that is grabbed while it
// waits, colours compared with a tolerance, and a test fixture with a folder of its own.
#pragma once

#include "../screens/tclrun_process.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>

// The root window of the X server the tests run under, or of the one named by display (":N"), through
// the file name in dir; a null picture when it cannot be read.
inline QImage grab_root(const QDir &dir, const QString &display = QString(),
                        const QString &name = QStringLiteral("root.png"))
{
    const QString file = dir.filePath(name);
    QFile::remove(file); // a failed grab must not read an earlier one
    QProcess p;
    if (!display.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
    }
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    if (!p.waitForFinished(20000))
        return QImage();
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// Reads tclrun's output into text until it holds what, the run has ended or ms have passed; whether it
// holds what.
inline bool read_until(QProcess &p, QString &text, const QString &what, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!text.contains(what) && t.elapsed() < ms) {
        p.waitForReadyRead(200);
        text += QString::fromUtf8(p.readAllStandardOutput());
        if (p.state() == QProcess::NotRunning)
            break;
    }
    return text.contains(what);
}

// Starts the script (with the settings in its environment), waits until it prints "ready", lets the
// window paint for settle_ms, grabs the root window, then stops the script. out receives what the script
// printed and its error output. A loaded machine may take minutes to get a script with several windows
// or movies that far: the wait ends as soon as it is there.
inline QImage grab_while_waiting(const QDir &dir, const QString &script, QString *out = nullptr, int settle_ms = 300,
                                 const EnvironmentSettings &settings = {})
{
    QProcess p;
    start_tclrun(p, dir, script, QString(), QString(), settings);
    QString text;
    QImage img;
    if (read_until(p, text, QStringLiteral("ready"), 240000)) {
        QThread::msleep(settle_ms);
        img = grab_root(dir);
    }
    p.kill();
    p.waitForFinished();
    if (out)
        *out = text + QString::fromUtf8(p.readAllStandardError());
    return img;
}

inline bool colours_near(QRgb got, QColor want, int tolerance)
{
    return std::abs(qRed(got) - want.red()) <= tolerance && std::abs(qGreen(got) - want.green()) <= tolerance &&
           std::abs(qBlue(got) - want.blue()) <= tolerance;
}

// A test that needs the X display it runs under, with a folder of its own for its scripts and files.
class OnDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ASSERT_TRUE(tmp.isValid());
        dir = QDir(tmp.path());
    }
    QTemporaryDir tmp;
    QDir dir;
};
