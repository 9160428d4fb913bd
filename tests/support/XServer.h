// An X server of a test's own (Xvfb), for tests whose windows must not meet another test's: no other
// window takes the keyboard or the pointer, and a grab of the root window shows only this test's.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

class XServer {
public:
    // screen as Xvfb takes it ("640x480x24"). name stays empty when Xvfb or one of the programs the test
    // also needs is missing, or when the server does not start.
    explicit XServer(const QString &screen, const QStringList &alsoNeeded = {})
    {
        for (const QString &program : QStringList{QStringLiteral("Xvfb")} + alsoNeeded)
            if (QStandardPaths::findExecutable(program).isEmpty())
                return;
        // A server that took a display another test's server was just leaving can lose its socket to that
        // server's clean-up: it is replaced by a fresh one when no client can reach it.
        for (int attempt = 0; attempt < 3 && name.isEmpty(); ++attempt) {
            const QString candidate = start(screen);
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
    // Starts Xvfb; the DISPLAY value once it is ready, empty when it does not start.
    QString start(const QString &screen)
    {
        // -displayfd 1: the server picks a free display and writes its number when it is ready.
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), screen, QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp")});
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
    void stop()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }

    QProcess server_;
};
