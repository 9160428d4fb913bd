// An X server of a test's own (Xvfb), for tests whose windows must not meet another test's: no other
// window takes the keyboard or the pointer, and a grab of the root window shows only this test's.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

// Ends a program a test started: asked first, killed when it does not end within five seconds.
inline void endProgram(QProcess &program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

class XServer {
public:
    // screen as Xvfb takes it ("640x480x24"). name stays empty when Xvfb or one of the programs the test
    // also needs is missing, or when the server does not start.
    explicit XServer(const QString &screen, const QStringList &alsoNeeded = {})
    {
        for (const QString &program : QStringList{QStringLiteral("Xvfb")} + alsoNeeded)
            if (QStandardPaths::findExecutable(program).isEmpty())
                return;
        // Tests start and stop servers side by side all the time: a display number that a server has just
        // left is taken again at once when the server picks the lowest free one, and the new server then
        // loses its connections to the old one's clean-up. So each server gets a number of its own, drawn
        // from a wide range (the server's lock file refuses one that is still in use), and one that no
        // client can reach is replaced.
        for (int attempt = 0; attempt < 5 && name.isEmpty(); ++attempt) {
            const QString candidate = start(screen, 1000 + int(QRandomGenerator::global()->bounded(30000)));
            if (!candidate.isEmpty() && reachable(candidate))
                name = candidate;
            else
                stop();
        }
    }
    ~XServer() { stop(); }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    QString name; // the DISPLAY value (":N")

private:
    // Starts Xvfb on the display; its DISPLAY value once it is ready, empty when it does not start.
    QString start(const QString &screen, int display)
    {
        // -displayfd 1: the server writes its display's number when it is ready.
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(display), QStringLiteral("-displayfd"),
                                               QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                               screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        while (!out.contains('\n') && clock.elapsed() < 15000 && server_.state() != QProcess::NotRunning) {
            server_.waitForReadyRead(100);
            out += server_.readAllStandardOutput();
        }
        return out.contains('\n') ? QStringLiteral(":") + QString::fromLatin1(out.trimmed()) : QString();
    }
    // True when a client connects to the display within a few seconds (xdpyinfo, where it is installed).
    static bool reachable(const QString &display)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdpyinfo")).isEmpty())
            return true;
        QElapsedTimer clock;
        clock.start();
        do {
            QProcess probe;
            probe.start(QStringLiteral("xdpyinfo"), {QStringLiteral("-display"), display});
            if (probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
                return true;
            probe.kill();
            probe.waitForFinished(1000);
            QThread::msleep(100);
        } while (clock.elapsed() < 3000);
        return false;
    }
    void stop() { endProgram(server_); }

    QProcess server_;
};

// xdotool on a display; its output, trimmed (empty when it failed or took longer than 15 s).
inline QString xdo(const QString &display, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished();
        return QString();
    }
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()).trimmed() : QString();
}
