// An X server of a test's own (Xvfb), for tests whose windows must not meet another test's: no other
// window takes the keyboard or the pointer, and a grab of the root window shows only this test's.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

class XServer {
public:
    // screen as Xvfb takes it ("640x480x24"). name stays empty when Xvfb or one of the programs the test
    // also needs is missing, or when the server does not start.
    explicit XServer(const QString &screen, const QStringList &alsoNeeded = {})
    {
        for (const QString &program : QStringList{QStringLiteral("Xvfb")} + alsoNeeded)
            if (QStandardPaths::findExecutable(program).isEmpty())
                return;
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
        if (out.contains('\n'))
            name = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
    }
    ~XServer()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    QString name; // the DISPLAY value (":N")

private:
    QProcess server_;
};
