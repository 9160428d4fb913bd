// openbox on an X display of a test's own, for the tests that need a window manager; stopped with the
// test. It is ready once it has announced itself on the root window. On a loaded machine an openbox was
// seen to stay silent for a minute while others started at once: one that ends or has not announced
// itself within twenty seconds is started again, three times at most.
#pragma once

#include "XServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

class WindowManager {
public:
    // env holds the display (DISPLAY) and whatever else the window manager should see.
    explicit WindowManager(const QProcessEnvironment &env) : env_(env)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            whyNot = QStringLiteral("openbox is not installed");
            return;
        }
        for (int attempt = 0; attempt < 3 && !running; ++attempt) {
            wm_.setProcessEnvironment(env_);
            wm_.setProcessChannelMode(QProcess::MergedChannels);
            wm_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            QElapsedTimer clock;
            clock.start();
            // waitForFinished(0) also learns of an openbox that has ended.
            while (!running && clock.elapsed() < 20000 && !wm_.waitForFinished(0) && wm_.state() != QProcess::NotRunning) {
                running = announced();
                if (!running)
                    QThread::msleep(100);
            }
            if (!running) {
                const bool ended = wm_.state() == QProcess::NotRunning;
                stop();
                whyNot += QStringLiteral("openbox %1 (%2); ")
                              .arg(ended ? QStringLiteral("ended") : QStringLiteral("did not announce itself"),
                                   QString::fromLocal8Bit(wm_.readAll()).trimmed());
            }
        }
    }
    ~WindowManager() { stop(); }
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    bool running = false;
    QString whyNot; // what kept it from starting, for a skip's message

private:
    bool announced() const
    {
        QProcess xprop;
        xprop.setProcessEnvironment(env_);
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        if (!xprop.waitForFinished(5000)) {
            xprop.kill();
            xprop.waitForFinished(1000);
            return false;
        }
        return xprop.readAllStandardOutput().contains("window id #");
    }
    void stop() { endProgram(wm_); }

    QProcessEnvironment env_;
    QProcess wm_;
};
