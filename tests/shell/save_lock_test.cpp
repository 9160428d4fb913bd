// The editor's Save of a file that is written in place: while another program's lock of the file keeps the
// save waiting the workbench goes on drawing, says that it waits and loses no key typed meanwhile; and what
// such a save tells on its own (an interrupted write's copy that a later save left behind, removed) reaches
// the print window. A running script's write kept waiting alike keeps the workbench drawing, says so in
// the print window and ends with the run at the stop chord. The real program on an X display of its own with openbox, driven by xdotool. The
// document lies in a folder of another user that the workbench may not write, so that its file is written
// where it is: the workbench runs as root without its capabilities, whom that folder refuses as it refuses
// any other user.
#include "shell_test_support.h"

#include "tests/support/InPlaceWrite.h"
#include "tests/support/PictureWriting.h"
#include "tests/support/Tclrun.h"
#include "tests/support/WorkbenchOnDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tclrun_support::Tclrun;

// The user nobody, whose folder the document lies in.
constexpr uid_t NOBODY = 65534;

// root without its capabilities: the file modes bind it as they bind every other user.
const QStringList WITHOUT_CAPABILITIES = {QStringLiteral("setpriv"), QStringLiteral("--inh-caps=-all"),
                                          QStringLiteral("--bounding-set=-all")};

// The workbench without its capabilities on a display of its own, import for its windows' pictures.
class LockedDesk : public WorkbenchOnDisplay {
public:
    LockedDesk() : WorkbenchOnDisplay({QStringLiteral("xdotool"), QStringLiteral("import")}) {}

    // Starts the workbench on the document at path; its window (named name) once it is on the screen.
    QString startWithoutCapabilities(const QString &path, const QString &name)
    {
        bench.setProcessEnvironment(env);
        bench.setWorkingDirectory(folder.path());
        bench.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bench.start(WITHOUT_CAPABILITIES.first(), WITHOUT_CAPABILITIES.mid(1) + QStringList{file(QStringLiteral("kolvenrast")), path});
        bench.waitForStarted(10000);
        const QString id = window(name);
        QThread::msleep(300);
        return id;
    }
    // The window's picture as it is on the screen now.
    QImage picture(const QString &id) const
    {
        const QString grab = file(QStringLiteral("grab.png"));
        QFile::remove(grab);
        run(QStringLiteral("import"), {"-silent", "-window", id, grab});
        return QImage(grab);
    }
    // Runs tclrun as the workbench runs, with the same home.
    void startTclrun(Tclrun &t, const QString &script) const
    {
        t.setLauncher(WITHOUT_CAPABILITIES);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), folder.path());
        e.remove(QStringLiteral("XDG_STATE_HOME"));
        t.start(script, e);
    }
};

// The strip along the bottom of a window's picture, where its status line shows.
QRect bottomStrip(const QImage &picture)
{
    return QRect(0, picture.height() - 22, std::min(picture.width(), 500), 20);
}

// Waits up to ms for the file to hold exactly the bytes.
bool waitForContent(const QString &path, const QByteArray &bytes, int ms = 20000)
{
    return WorkbenchOnDisplay::waitFor([&] { return readFile(path) == bytes; }, ms);
}

class SaveLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::getuid() != 0)
            GTEST_SKIP() << "a folder that refuses the workbench needs root";
        if (!desk.ready)
            GTEST_SKIP() << "needs Xvfb, openbox, xdotool and import: " << desk.whyNot().toStdString();
        others = desk.file(QStringLiteral("others"));
        ASSERT_TRUE(QDir().mkpath(others));
        ASSERT_EQ(::chown(QFile::encodeName(others).constData(), NOBODY, NOBODY), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(QFile::encodeName(others).constData(), 0755), 0);
        doc = others + QStringLiteral("/doc.tcl");
        writeFile(doc, "// the document\n");
    }
    LockedDesk desk;
    QString others, doc;
};

// Another program holds a writer's lock of the document's file (on an open file description, as a write in
// place takes it). The user types, saves and types on: the workbench waits with the file untouched,
// shows a line in its status bar that says so (drawn while it waits) and, once the lock is let go, saves
// what was typed before the save; what was typed while it waited is in the text, and the next save
// writes it.
TEST_F(SaveLockTest, ASaveThatWaitsForALockTellsItAndLosesNoKey)
{
    const int fd = ::open(QFile::encodeName(doc).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0) << std::strerror(errno);
    const QString id = desk.startWithoutCapabilities(doc, QStringLiteral("doc.tcl"));
    ASSERT_FALSE(id.isEmpty()) << "no window doc.tcl";
    desk.keysTo(id, {QStringLiteral("ctrl+End")});
    desk.xdo({"type", "--delay", "30", "first "});
    QThread::msleep(300);
    const QImage before = desk.picture(id);
    ASSERT_FALSE(before.isNull());
    EXPECT_FALSE(writingOnLight(before, bottomStrip(before))) << "no status line before the save";

    // Whether the window's status line shows a text now.
    const auto statusShown = [&] {
        const QImage now = desk.picture(id);
        return !now.isNull() && writingOnLight(now, bottomStrip(now));
    };
    desk.xdo({"key", "--clearmodifiers", "ctrl+s"});
    EXPECT_TRUE(WorkbenchOnDisplay::waitFor(statusShown, 10000)) << "the wait is told in the status line";
    // Typed while the save still waits for the lock.
    desk.xdo({"type", "--delay", "30", "second"});
    EXPECT_EQ(readFile(doc), QByteArray("// the document\n")) << "nothing written while the lock is held";

    ::close(fd);
    EXPECT_TRUE(waitForContent(doc, "// the document\nfirst ")) << readFile(doc).toStdString();
    EXPECT_TRUE(WorkbenchOnDisplay::waitFor([&] { return !statusShown(); }, 10000)) << "the status line goes with the wait";
    desk.keysTo(id, {QStringLiteral("ctrl+s")});
    EXPECT_TRUE(waitForContent(doc, "// the document\nfirst second")) << readFile(doc).toStdString();
}

// An in-place write of the document's file by tclrun, killed (kill -9) once the whole copy of its new
// content was kept; then the file saved at another length by another program. The workbench's next Save
// finds that write's copy older than the file's last save: it removes the copy and says so in the print
// window (no run is going), which the user saves to read it.
TEST_F(SaveLockTest, AStaleCopyRemovedByASaveIsToldInThePrintWindow)
{
    const QString unfinished = desk.file(QStringLiteral(".local/state/kolvenrast/unfinished"));
    ASSERT_TRUE(QDir().mkpath(unfinished));
    ASSERT_EQ(::chmod(QFile::encodeName(unfinished).constData(), 0700), 0);
    const QString source = desk.file(QStringLiteral("source.bin"));
    QString copy;
    for (int mb = 32; mb <= 512 && copy.isEmpty(); mb *= 4) {
        writeFile(source, QByteArray("new content ").repeated(mb << 16));
        writeFile(doc, "// the document\n");
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        const int file_wd = ::inotify_add_watch(watch, QFile::encodeName(doc).constData(), IN_MODIFY);
        const int copies_wd = ::inotify_add_watch(watch, QFile::encodeName(unfinished).constData(), IN_MOVED_TO);
        ASSERT_GE(file_wd, 0);
        ASSERT_GE(copies_wd, 0);
        Tclrun t(desk.folder);
        desk.startTclrun(t, QStringLiteral("FCOPY \"%1\", \"%2\"\nEND\n").arg(source, doc));
        await_first_write(watch, file_wd, copies_wd);
        ::close(watch);
        ::kill(pid_t(t.processId()), SIGKILL);
        t.finish();
        const QStringList kept = QDir(unfinished).entryList({QStringLiteral("*.kept")}, QDir::Files | QDir::Hidden);
        if (kept.size() == 1 && readFile(doc) != readFile(source))
            copy = unfinished + QLatin1Char('/') + kept.first();
        for (const QString &name : kept)
            if (copy.isEmpty())
                QFile::remove(unfinished + QLatin1Char('/') + name);
    }
    ASSERT_FALSE(copy.isEmpty()) << "the run was never killed while it wrote";
    // Another program's save, of another length, in place.
    writeFile(doc, "// saved since\n");

    const QString id = desk.startWithoutCapabilities(doc, QStringLiteral("doc.tcl"));
    ASSERT_FALSE(id.isEmpty()) << "no window doc.tcl";
    desk.keysTo(id, {QStringLiteral("ctrl+End")});
    desk.xdo({"type", "--delay", "30", "END"});
    desk.xdo({"key", "--clearmodifiers", "ctrl+s"});
    EXPECT_TRUE(waitForContent(doc, "// saved since\nEND")) << readFile(doc).toStdString();
    EXPECT_FALSE(QFile::exists(copy));
    const QString print = desk.window(QStringLiteral("untitled.tcl"));
    ASSERT_FALSE(print.isEmpty()) << "no print window";
    desk.keysTo(print, {QStringLiteral("ctrl+s")});
    const QString dialog = desk.window(QStringLiteral("Save"));
    ASSERT_FALSE(dialog.isEmpty()) << "no Save dialog";
    QThread::msleep(300);
    desk.xdo({"windowfocus", "--sync", dialog});
    desk.xdo({"type", "--delay", "20", "notice.txt"}); // in the home folder
    desk.xdo({"key", "Return"});
    EXPECT_TRUE(waitForContent(desk.file(QStringLiteral("notice.txt")),
                               QStringLiteral("%1 has been saved since an earlier write of it was interrupted: that "
                                              "write's copy, %2, is not the file's content and has been removed\n")
                                   .arg(doc, copy)
                                   .toUtf8()))
        << readFile(desk.file(QStringLiteral("notice.txt"))).toStdString();
}

// A script's STORE into a file that another program holds with a writer's lock: while the run waits the
// workbench keeps drawing, and its print window (the script prints nothing) shows the wait; the stop chord
// held during the wait ends the run at once ("Program stopped", long before the wait's 20 seconds), the
// file untouched. Run again, the same STORE waits until the lock is let go and then writes the file, and
// the run goes on to its end.
TEST_F(SaveLockTest, AScriptsWriteThatWaitsKeepsTheWorkbenchAliveAndStopsAtTheChord)
{
    const QString data = others + QStringLiteral("/vars.txt");
    const QByteArray old = "the file before\n";
    writeFile(data, old);
    const int fd = hold_lock(data, F_WRLCK);
    const QString script = desk.file(QStringLiteral("store.tcl"));
    writeFile(script, QStringLiteral("SET ALEN a1, 3\nSTORE \"%1\", 65536*1+2\nPRINT \"stored\\n\"\nEND\n").arg(data).toUtf8());
    const QString id = desk.startWithoutCapabilities(script, QStringLiteral("store.tcl"));
    ASSERT_FALSE(id.isEmpty()) << "no window store.tcl";
    const QString pid = desk.xdo({"getwindowpid", id});
    ASSERT_FALSE(pid.isEmpty());

    desk.keysTo(id, {QStringLiteral("ctrl+r")});
    const QString print = desk.window(QStringLiteral("untitled.tcl"), 15000);
    ASSERT_FALSE(print.isEmpty()) << "the wait is not told in a print window";
    // The print window's first lines: drawn while the run waits.
    EXPECT_TRUE(WorkbenchOnDisplay::waitFor(
        [&] {
            const QImage now = desk.picture(print);
            return !now.isNull() && writingOnLight(now, QRect(0, 0, std::min(now.width(), 600), std::min(now.height(), 120)));
        },
        10000))
        << "the print window is not drawn during the wait";
    EXPECT_EQ(readFile(data), old) << "nothing written while the lock is held";

    QElapsedTimer chord;
    chord.start();
    desk.xdo({"keydown", "shift+alt+ctrl"});
    const QString stopped = desk.window(QStringLiteral("Program stopped"), 15000);
    desk.xdo({"keyup", "shift+alt+ctrl"});
    ASSERT_FALSE(stopped.isEmpty()) << "the chord did not end the run during the wait";
    EXPECT_LT(chord.elapsed(), 15000);
    EXPECT_EQ(readFile(data), old) << "a stopped write changes nothing";
    desk.keysTo(stopped, {QStringLiteral("Return")});
    ASSERT_TRUE(desk.gone(QStringLiteral("Program stopped")));

    // Again, and the lock let go once the run waits for it.
    const QString again = desk.window(QStringLiteral("store.tcl"));
    ASSERT_FALSE(again.isEmpty());
    desk.keysTo(again, {QStringLiteral("ctrl+r")});
    EXPECT_TRUE(WorkbenchOnDisplay::waitFor([&] { return opened_by(pid.toLongLong(), data); }, 20000)) << "the run never opened the file";
    EXPECT_EQ(readFile(data), old);
    ::close(fd);
    EXPECT_TRUE(WorkbenchOnDisplay::waitFor([&] { return readFile(data).contains("<string>0.000000</string>"); }, 20000))
        << readFile(data).toStdString();
    EXPECT_FALSE(desk.window(QStringLiteral("store.tcl")).isEmpty()) << "the run did not end";
}

} // namespace
