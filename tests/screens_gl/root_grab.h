// What the tests under an X server share: the root window as a picture (ImageMagick's import reads it
// through the X server), a script run that is grabbed while it waits, and colours compared with a
// tolerance.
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
    QElapsedTimer t;
    t.start();
    while (!text.contains(QLatin1String("ready")) && t.elapsed() < 240000) {
        p.waitForReadyRead(200);
        text += QString::fromUtf8(p.readAllStandardOutput());
        if (p.state() == QProcess::NotRunning)
            break;
    }
    QImage img;
    if (text.contains(QLatin1String("ready"))) {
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
