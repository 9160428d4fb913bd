// A station's questionnaire whose results wait for another program's lock, in the workbench under openbox:
// the wait's dialog offers the window manager no way to minimize it (which would hide the documents with
// it and leave the workbench refusing all input with nothing on the screen) and stays mapped and in front
// of the documents, whatever the window manager is asked. The participant cancels the wait and answers
// the alert that follows; what became of the run's files is then in the print window, where the
// experimenter finds it, whatever the questionnaire's options.
// The real program on an X display of its own, driven by xdotool and read with xprop. The program folder
// is of the sticky kind (as the temporary folder is), and the run's copy of its answers there is a file of
// another user's that everyone may write: the workbench, as root without its capabilities, writes it
// where it is, taking its lock.
#include "shell_test_support.h"

#include "tests/support/InPlaceWrite.h"
#include "tests/support/WorkbenchOnDisplay.h"

#include <QStringList>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString &WAIT_TITLE = WorkbenchOnDisplay::LOCK_WAIT_TITLE;

// The user nobody, whose file the run's copy of its answers is.
constexpr uid_t NOBODY = 65534;

const QStringList &WITHOUT_CAPABILITIES = WorkbenchOnDisplay::WITHOUT_CAPABILITIES;

class Station : public WorkbenchOnDisplay {
public:
    Station() : WorkbenchOnDisplay({QStringLiteral("xdotool"), QStringLiteral("xprop"), QStringLiteral("xwininfo")}) {}

    // The value of a property of the window (of the root window for an empty id), as xprop gives it.
    QString property(const QString &id, const char *name) const
    {
        return run(QStringLiteral("xprop"), id.isEmpty() ? QStringList{QStringLiteral("-root"), QString::fromLatin1(name)}
                                                         : QStringList{QStringLiteral("-id"), id, QString::fromLatin1(name)});
    }
    // Where the window lies in the window manager's stacking order, counted from the bottom; -1 when it is
    // not in it.
    int stackedAt(const QString &id) const
    {
        const QString list = property(QString(), "_NET_CLIENT_LIST_STACKING").section(u'#', 1);
        const QStringList ids = list.split(u',', Qt::SkipEmptyParts);
        for (int i = 0; i < ids.size(); ++i)
            if (ids[i].trimmed().toULongLong(nullptr, 16) == id.toULongLong())
                return i;
        return -1;
    }
    // Whether the window is mapped and viewable now.
    bool viewable(const QString &id) const
    {
        return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).contains(QStringLiteral("IsViewable"));
    }
};

} // namespace

// A station (autostart.qdf, no debug option) whose copy of a run's answers another program holds locked.
// The participant closes the questionnaire's window; its answers wait in the dialog. The dialog's window
// offers no minimize action, keeps itself above the other windows, and stays mapped and above the
// station's document when the window manager is asked to minimize it and to raise the document; with the
// document minimized, the dialog (minimized with it) comes back, and the document with it. The
// participant's Escape cancels the wait and Return answers the alert that tells the failure; the print
// window then holds the alert's lines, which the experimenter saves to read.
TEST(StationWaitTest, TheWaitStaysInFrontAndACancelledResultIsLeftInThePrintWindow)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "a file written where it is needs root";
    Station desk;
    if (!desk.ready)
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool and xprop: " << desk.whyNot().toStdString();
    const QString station = desk.folder.path();
    ASSERT_EQ(::chmod(QFile::encodeName(station).constData(), 01777), 0);
    writeFile(desk.file(QStringLiteral("autostart.qdf")), "ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
    const QString copy = desk.file(QStringLiteral("routput_default.txt"));
    const QByteArray old = "the last run's answers\n";
    writeFile(copy, old);
    ASSERT_EQ(::chown(QFile::encodeName(copy).constData(), NOBODY, NOBODY), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), 0666), 0);
    const int fd = hold_lock(copy, F_WRLCK);
    ASSERT_GE(fd, 0);

    desk.startThrough(WITHOUT_CAPABILITIES, {});
    const QString device = desk.window(QStringLiteral("Device iPad"));
    ASSERT_FALSE(device.isEmpty()) << "the station's questionnaire does not start: " << desk.names();
    QThread::msleep(300);
    desk.keysTo(device, {QStringLiteral("alt+F4")});
    const QString dialog = desk.window(WAIT_TITLE, 20000);
    ASSERT_FALSE(dialog.isEmpty()) << "the answers' copy does not wait in the dialog: " << desk.names();
    const QString document = desk.window(QStringLiteral("untitled.tcl"), 10000);
    ASSERT_FALSE(document.isEmpty()) << "the station's document is not back: " << desk.names();

    const QString actions = desk.property(dialog, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_TRUE(actions.contains(QStringLiteral("_NET_WM_ACTION_CLOSE"))) << actions.toStdString();
    EXPECT_FALSE(actions.contains(QStringLiteral("_NET_WM_ACTION_MINIMIZE"))) << actions.toStdString();
    EXPECT_TRUE(desk.property(dialog, "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_ABOVE")))
        << desk.property(dialog, "_NET_WM_STATE").toStdString();
    // Asked to minimize the dialog and to raise the document, the window manager leaves the dialog mapped
    // and in front of the document. The document minimized takes the dialog with it, and both come back.
    desk.xdo({"windowminimize", dialog});
    desk.xdo({"windowraise", document});
    QThread::msleep(500);
    EXPECT_TRUE(desk.viewable(dialog)) << "the dialog was taken off the screen";
    EXPECT_TRUE(desk.viewable(document)) << "the document was taken off the screen";
    EXPECT_GT(desk.stackedAt(dialog), desk.stackedAt(document)) << desk.property(QString(), "_NET_CLIENT_LIST_STACKING").toStdString();
    desk.xdo({"windowminimize", document});
    EXPECT_TRUE(WorkbenchOnDisplay::waitFor([&] { return desk.viewable(dialog) && desk.viewable(document); }, 5000))
        << "the dialog and its document stay off the screen once the document was minimized";
    EXPECT_GT(desk.stackedAt(dialog), desk.stackedAt(document)) << desk.property(QString(), "_NET_CLIENT_LIST_STACKING").toStdString();
    EXPECT_EQ(readFile(copy), old) << "nothing written while the lock is held";

    desk.keysTo(dialog, {QStringLiteral("Escape")});
    const QString alert = desk.window(QStringLiteral("Questionnaire"), 10000);
    ASSERT_FALSE(alert.isEmpty()) << "the cancelled wait is not told: " << desk.names();
    desk.keysTo(alert, {QStringLiteral("Return")});
    ASSERT_TRUE(desk.gone(QStringLiteral("Questionnaire"))) << desk.names();
    ::close(fd);
    EXPECT_EQ(readFile(copy), old) << "the cancelled wait leaves the file as it was";

    // The experimenter saves the print window to read it.
    const QString print = desk.window(QStringLiteral("untitled 2.tcl"), 5000);
    ASSERT_FALSE(print.isEmpty()) << "no print window: " << desk.names();
    desk.keysTo(print, {QStringLiteral("ctrl+s")});
    const QString save = desk.window(QStringLiteral("Save"));
    ASSERT_FALSE(save.isEmpty()) << "no Save dialog: " << desk.names();
    QThread::msleep(300);
    desk.xdo({"windowfocus", "--sync", save});
    desk.xdo({"type", "--delay", "20", "told.txt"}); // in the home folder
    desk.xdo({"key", "Return"});
    const QString told = desk.file(QStringLiteral("told.txt"));
    const QByteArray refused = "cannot write " + QFile::encodeName(copy) + ": it was stopped while it waited";
    EXPECT_TRUE(WorkbenchOnDisplay::waitFor([&] { return readFile(told).endsWith("\nthe results of this run were not made\n"); }, 20000))
        << readFile(told).toStdString();
    EXPECT_TRUE(readFile(told).startsWith(refused)) << readFile(told).toStdString();
}
