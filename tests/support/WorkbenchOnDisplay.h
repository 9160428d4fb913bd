// The workbench on an X display of its own with openbox, started from a program folder of its own (a copy
// of the program, so that it finds its files beside itself) with documents of that folder, and driven by
// xdotool as a user's pointer and keys. The folder is also the user's home and temporary folder.
#pragma once

#include "tests/support/TestPaths.h"
#include "tests/support/WindowManager.h"
#include "tests/support/XServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>
#include <string>

#include <signal.h>
#include <sys/types.h>

class WorkbenchOnDisplay {
public:
    // tools: the X programs the test needs besides openbox (xdotool, xprop, ...).
    explicit WorkbenchOnDisplay(const QStringList &tools) : display(QStringLiteral("1280x1024x24"), tools)
    {
        if (display.name.isEmpty())
            return;
        env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the test program itself may run offscreen
        env.insert(QStringLiteral("DISPLAY"), display.name);
        // The user's home and temporary folder: the questionnaire's SPSS labels, the dialogs' places.
        env.insert(QStringLiteral("HOME"), folder.path());
        env.insert(QStringLiteral("TMPDIR"), folder.path());
        manager = std::make_unique<WindowManager>(env);
        ready = manager->running &&
                QFile::copy(testpaths::binaryPath(QStringLiteral("/bin/kolvenrast")), file(QStringLiteral("kolvenrast")));
    }
    ~WorkbenchOnDisplay()
    {
        if (bench.state() != QProcess::NotRunning) {
            bench.kill();
            bench.waitForFinished(10000);
        }
    }
    WorkbenchOnDisplay(const WorkbenchOnDisplay &) = delete;
    WorkbenchOnDisplay &operator=(const WorkbenchOnDisplay &) = delete;

    QString file(const QString &name) const { return folder.filePath(name); }
    // What kept the window manager from starting (nothing when no display came up).
    QString whyNot() const { return manager ? manager->whyNot : QString(); }

    // Starts the workbench with the files of the folder named as its documents; true once every one of
    // their windows is on the screen (and the last has settled), so none that comes later takes the keys.
    bool start(const QStringList &documents)
    {
        QStringList paths;
        for (const QString &d : documents)
            paths << file(d);
        bench.setProcessEnvironment(env);
        bench.setWorkingDirectory(folder.path());
        bench.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bench.start(file(QStringLiteral("kolvenrast")), paths);
        bench.waitForStarted(10000);
        for (const QString &d : documents)
            if (window(d).isEmpty())
                return false;
        QThread::msleep(300);
        return true;
    }

    // root without its capabilities, as a launcher: the file modes bind it as they bind every other user.
    static inline const QStringList WITHOUT_CAPABILITIES = {
        QStringLiteral("setpriv"), QStringLiteral("--inh-caps=-all"), QStringLiteral("--bounding-set=-all")};
    // The title of the dialog in which a write waits for another program's lock.
    static inline const QString LOCK_WAIT_TITLE = QStringLiteral("Waiting for another program");

    // Starts the workbench through the launcher (a program and its arguments, setpriv say) with the files
    // at paths as its documents, not waiting for any window.
    void startThrough(const QStringList &launcher, const QStringList &paths)
    {
        bench.setProcessEnvironment(env);
        bench.setWorkingDirectory(folder.path());
        bench.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bench.start(launcher.first(), launcher.mid(1) + QStringList{file(QStringLiteral("kolvenrast"))} + paths);
        bench.waitForStarted(10000);
    }

    // A program of the X tools on the display; its output, trimmed (empty when it failed).
    QString run(const QString &tool, const QStringList &args) const
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(tool, args);
        if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    QString xdo(const QStringList &args) const { return run(QStringLiteral("xdotool"), args); }
    // The names of the workbench's windows on the screen, for a failure's message.
    std::string names() const
    {
        QStringList out;
        const QString ids = xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(bench.processId()), "--name", "."});
        for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts))
            out << xdo({"getwindowname", id});
        return out.join(QStringLiteral(", ")).toStdString();
    }

    // The workbench's window on the screen whose name is exactly this, waited for up to ms; empty when
    // none came.
    QString window(const QString &name, int ms = 20000) const
    {
        QString id;
        waitFor([&] {
            id = onScreen(name);
            return !id.isEmpty();
        }, ms);
        return id;
    }
    // The window of that name on the screen now; empty when there is none.
    QString onScreen(const QString &name) const
    {
        const QString pattern = QStringLiteral("^") + QRegularExpression::escape(name) + QStringLiteral("$");
        return xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(bench.processId()), "--name", pattern})
            .section(u'\n', 0, 0);
    }
    // Waits up to ms until no window of that name is on the screen.
    bool gone(const QString &name, int ms = 20000) const
    {
        return waitFor([&] { return onScreen(name).isEmpty(); }, ms);
    }
    QString focus() const { return xdo({"getwindowfocus"}); }
    // Holds the workbench still while work runs, as a long computation of its own would hold it: what the
    // user does meanwhile waits for the program, which then handles it all in one pass of its event loop.
    void whileHeld(const std::function<void()> &work) const
    {
        const auto pid = pid_t(bench.processId());
        ::kill(pid, SIGSTOP);
        work();
        ::kill(pid, SIGCONT);
    }
    // Gives the window the keyboard as a click on it would, and presses the keys.
    void keysTo(const QString &id, const QStringList &keys) const
    {
        xdo({"windowactivate", "--sync", id});
        waitFor([&] { return focus() == id; }, 20000);
        // The program takes the keyboard once it has seen the focus come in.
        QThread::msleep(200);
        xdo(QStringList{"key", "--clearmodifiers"} + keys);
    }

    static bool waitFor(const std::function<bool()> &done, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    XServer display;
    QTemporaryDir folder;
    bool ready = false;

protected:
    QProcessEnvironment env;
    std::unique_ptr<WindowManager> manager;
    QProcess bench;
};
