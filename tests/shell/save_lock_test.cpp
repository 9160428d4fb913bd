// A write that another program's lock of its file keeps waiting, in the workbench: the editor's Save,
// Save at Quit and a running script's write. After a moment one modal dialog names the file and offers
// Cancel; while it is up nothing typed or clicked reaches a document (no Find panel, no text, no close, no
// second Quit), and nothing is given back afterwards. Cancel refuses the save as a failure does (the file
// as it was, the document still changed, the refusal told); a refusal after the wait is told alike; Quit
// asks each window once whatever the user tried meanwhile; what such a save tells on its own (an
// interrupted write's copy that a later save left behind, removed) reaches the print window; a Save As
// that is refused leaves the other window of its file as it was. A running script's write kept waiting
// alike keeps the workbench drawing, says so in the print window on a line of its own, shows the dialog,
// ends with the run at the stop chord and fails as a refused write at Cancel.
// The real program on an X display of its own with openbox, driven by xdotool. The documents lie in a
// folder of another user that the workbench may not write, so that their files are written where they
// are: the workbench runs as root without its capabilities, whom that folder refuses as it refuses any
// other user.
#include "shell_test_support.h"

#include "tests/support/InPlaceWrite.h"
#include "tests/support/PictureWriting.h"
#include "tests/support/Tclrun.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WorkbenchOnDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using tclrun_support::Tclrun;

// The title of the dialog of a write that waits for another program's lock.
const QString &WAIT_TITLE = WorkbenchOnDisplay::LOCK_WAIT_TITLE;

// The user nobody, whose folder the document lies in.
constexpr uid_t NOBODY = 65534;

// The workbench without its capabilities on a display of its own, import for its windows' pictures.
class LockedDesk : public WorkbenchOnDisplay {
public:
    LockedDesk() : WorkbenchOnDisplay({QStringLiteral("xdotool"), QStringLiteral("import")}) {}

    // Starts the workbench on the documents at paths; the window named name once it is on the screen.
    QString startWithoutCapabilities(const QStringList &paths, const QString &name)
    {
        startThrough(WITHOUT_CAPABILITIES, paths);
        const QString id = window(name);
        QThread::msleep(300);
        return id;
    }
    QString startWithoutCapabilities(const QString &path, const QString &name)
    {
        return startWithoutCapabilities(QStringList{path}, name);
    }
    // Starts the workbench on the questionnaire at path, runs it and closes its window, so that its
    // time-out writes the run's answers; empty once that is done, else what did not come.
    QString runAndClose(const QString &path)
    {
        const QString id = startWithoutCapabilities(path, QStringLiteral("diary.qdf"));
        if (id.isEmpty())
            return QStringLiteral("no window diary.qdf");
        keysTo(id, {QStringLiteral("ctrl+r")});
        const QString device = firstOf({QStringLiteral("Device iPad"), QStringLiteral("Device iPod")});
        if (device.isEmpty())
            return QStringLiteral("the questionnaire does not start: ") + QString::fromStdString(names());
        QThread::msleep(300);
        keysTo(onScreen(device), {QStringLiteral("alt+F4")});
        return QString();
    }
    // A second workbench, started as the first, on the document at path; the window named name of it once
    // it is on the screen.
    QString startAnother(QProcess &other, const QString &path, const QString &name) const
    {
        other.setProcessEnvironment(env);
        other.setWorkingDirectory(folder.path());
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(WITHOUT_CAPABILITIES.first(), WITHOUT_CAPABILITIES.mid(1) + QStringList{file(QStringLiteral("kolvenrast")), path});
        other.waitForStarted(10000);
        QString id;
        waitFor([&] { return !(id = windowOf(other.processId(), name)).isEmpty(); }, 20000);
        QThread::msleep(300);
        return id;
    }
    // The window of that name of the workbench with the process id pid on the screen now; empty when none.
    QString windowOf(qint64 pid, const QString &name) const
    {
        const QString pattern = QStringLiteral("^") + QRegularExpression::escape(name) + QStringLiteral("$");
        return xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", pattern}).section(u'\n', 0, 0);
    }
    qint64 benchId() const { return bench.processId(); }
    // Waits up to ms until the window of that id is no longer on the screen (another may have its name).
    bool goneById(const QString &id, int ms = 20000) const
    {
        return waitFor([&] {
            const QString ids = xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(bench.processId()), "--name", "."});
            return !ids.split(u'\n', Qt::SkipEmptyParts).contains(id);
        }, ms);
    }
    // Which of the window names comes on the screen first, waited for up to ms; empty when none came.
    QString firstOf(const QStringList &names, int ms = 20000) const
    {
        QString first;
        waitFor([&] {
            for (const QString &n : names)
                if (!onScreen(n).isEmpty())
                    first = n;
            return !first.isEmpty();
        }, ms);
        return first;
    }
    // The window's picture as it is on the screen now.
    QImage picture(const QString &id) const
    {
        const QString grab = file(QStringLiteral("grab.png"));
        QFile::remove(grab);
        run(QStringLiteral("import"), {"-silent", "-window", id, grab});
        return QImage(grab);
    }
    // Whether the window's status line, along the bottom of its picture, shows a text now.
    bool statusShown(const QString &id) const
    {
        const QImage now = picture(id);
        return !now.isNull() && writingOnLight(now, QRect(0, now.height() - 22, std::min(now.width(), 500), 20));
    }
    // Asks the window manager to close the window, as the close button of its title bar does.
    bool closeByWindowManager(const QString &id) const
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("/usr/bin/python3"), {testpaths::sourcePath(QStringLiteral("/tests/tools/wm_close.py")), id});
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // Whether the workbench ends on its own within ms, with the exit code 0.
    bool endsWithin(int ms)
    {
        return bench.waitForFinished(ms) && bench.exitStatus() == QProcess::NormalExit && bench.exitCode() == 0;
    }
    // File > Save As in the window of that id, naming the file at path, which exists: the dialog's own
    // question whether to replace it (a window of the dialog's name) answered Yes. Empty once that is
    // done, else what did not come.
    QString saveAsOver(const QString &id, const QString &path) const
    {
        keysTo(id, {QStringLiteral("ctrl+shift+s")});
        const QString dialog = window(QStringLiteral("Save"));
        if (dialog.isEmpty())
            return QStringLiteral("no Save dialog: ") + QString::fromStdString(names());
        QThread::msleep(300);
        xdo({"windowfocus", "--sync", dialog});
        xdo({"key", "ctrl+a"});
        xdo({"type", "--delay", "20", path});
        xdo({"key", "Return"});
        QString replace;
        if (!waitFor([&] {
                replace = focus();
                return replace != dialog && xdo({"getwindowname", replace}) == QStringLiteral("Save");
            }, 20000))
            return QStringLiteral("the dialog does not ask whether to replace the file: ") + QString::fromStdString(names());
        xdo({"key", "y"});
        return QString();
    }
    // Stops the workbench (SIGSTOP) at a moment its main thread sleeps, as a write's wait spends its
    // pauses between the moments it handles what came: what is typed while it is stopped is handled only
    // after that pause, once the wait has ended. False when no such moment came.
    bool stopWhileItSleeps()
    {
        const auto pid = pid_t(bench.processId());
        const QString task = QStringLiteral("/proc/%1/task/%1/").arg(pid);
        for (int tries = 0; tries < 400; ++tries) {
            ::kill(pid, SIGSTOP);
            waitFor([&] { return readFile(task + QStringLiteral("stat")).split(')').value(1).trimmed().startsWith('T'); }, 5000);
            const QByteArray call = readFile(task + QStringLiteral("syscall")).split(' ').value(0);
            bool number = false;
            const long nr = call.toLong(&number);
            if (number && (nr == SYS_nanosleep || nr == SYS_clock_nanosleep))
                return true;
            ::kill(pid, SIGCONT);
            QThread::msleep(10);
        }
        return false;
    }
    void goOn() const { ::kill(pid_t(bench.processId()), SIGCONT); }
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
    // Another program's lock of the document's file (F_WRLCK as a write in place takes it, F_RDLCK as a
    // program that reads it may), on an open file description: fd, to be closed to let it go. Then the
    // workbench on the document, its window id, with "first " typed at the end of the text.
    void lockAndType(short type, int &fd, QString &id)
    {
        fd = hold_lock(doc, type);
        ASSERT_GE(fd, 0);
        id = desk.startWithoutCapabilities(doc, QStringLiteral("doc.tcl"));
        ASSERT_FALSE(id.isEmpty()) << "no window doc.tcl";
        desk.keysTo(id, {QStringLiteral("ctrl+End")});
        desk.xdo({"type", "--delay", "30", "first "});
    }

    LockedDesk desk;
    QString others, doc;
};

// Another program holds a writer's lock of the document's file (on an open file description, as a write in
// place takes it). The user types and saves: the dialog comes, naming the wait. The user clicks into the
// document and goes on there (Find, a few words with a space and a Return, Save, Close): none of it reaches
// the document or cancels the wait. Escape ends the wait as a refusal, told at once: the file as it was,
// the document still changed, no Find panel. Saved again, the save waits until the lock is let go and
// writes the text as it was before the first wait, nothing typed meanwhile in it. Close and Save, with a
// line typed while that save waits, saves the text without it and ends the workbench with its last window.
TEST_F(SaveLockTest, ASaveThatWaitsShowsItsDialogTakesNoInputAndCancelRefusesIt)
{
    int fd = -1;
    QString id;
    ASSERT_NO_FATAL_FAILURE(lockAndType(F_WRLCK, fd, id));
    QElapsedTimer sinceSave;
    sinceSave.start();
    desk.xdo({"key", "--clearmodifiers", "ctrl+s"});
    const QString dialog = desk.window(WAIT_TITLE, 10000);
    ASSERT_FALSE(dialog.isEmpty()) << "no dialog: " << desk.names();
    desk.xdo({"mousemove", "--window", id, "300", "300", "click", "1"});
    desk.xdo({"key", "--clearmodifiers", "ctrl+f"});
    desk.xdo({"type", "--delay", "30", "a needle"});
    desk.xdo({"key", "--clearmodifiers", "Return", "ctrl+s", "ctrl+w"});
    // The keys are the workbench's to read once the X server has them; nothing it shows tells that it has.
    QThread::msleep(300);
    EXPECT_EQ(readFile(doc), QByteArray("// the document\n")) << "nothing written while the lock is held";
    EXPECT_FALSE(desk.onScreen(WAIT_TITLE).isEmpty()) << "what was typed ended the wait: " << desk.names();

    desk.keysTo(desk.onScreen(WAIT_TITLE), {QStringLiteral("Escape")});
    const QString refusal = desk.window(QStringLiteral("Kolvenrast"), 10000);
    ASSERT_FALSE(refusal.isEmpty()) << "Cancel was not told: " << desk.names();
    EXPECT_LT(sinceSave.elapsed(), 15000) << "Cancel did not end the wait";
    EXPECT_TRUE(desk.onScreen(WAIT_TITLE).isEmpty()) << desk.names();
    desk.keysTo(refusal, {QStringLiteral("Return")});
    ASSERT_TRUE(desk.gone(QStringLiteral("Kolvenrast")));
    EXPECT_EQ(readFile(doc), QByteArray("// the document\n")) << "Cancel leaves the file as it was";
    const QString changed = desk.window(QStringLiteral("doc.tcl*"), 2000);
    ASSERT_FALSE(changed.isEmpty()) << "the document is no longer marked changed: " << desk.names();
    EXPECT_TRUE(desk.onScreen(QStringLiteral("Find")).isEmpty()) << "the Find typed meanwhile opened its panel";

    desk.keysTo(changed, {QStringLiteral("ctrl+s")});
    ASSERT_FALSE(desk.window(WAIT_TITLE, 10000).isEmpty()) << "the second save does not wait: " << desk.names();
    ::close(fd);
    EXPECT_TRUE(waitForContent(doc, "// the document\nfirst ")) << readFile(doc).toStdString();
    EXPECT_TRUE(desk.gone(WAIT_TITLE, 10000)) << "the dialog goes with the wait";
    const QString saved = desk.window(QStringLiteral("doc.tcl"), 5000);
    ASSERT_FALSE(saved.isEmpty()) << "saved, the document is unchanged: " << desk.names();

    // Close, Save, and a line typed while that save waits: the file gets the document's text, and the
    // window (the last one) closes with the workbench; the line, typed into the dialog, was never text.
    const int again = hold_lock(doc, F_WRLCK);
    ASSERT_GE(again, 0);
    // With the dialog gone the keyboard comes back to the document without a click: the window manager
    // hands it the focus, and the user's next keys are typed into it.
    ASSERT_TRUE(WorkbenchOnDisplay::waitFor([&] { return desk.focus() == saved; }, 20000))
        << "the keyboard did not come back to the document: " << desk.focus().toStdString() << " " << desk.names();
    desk.keysTo(saved, {QStringLiteral("ctrl+End")});
    desk.xdo({"type", "--delay", "30", "third"});
    // Changed once the workbench has the typing (a loaded machine takes its time over it): until then the
    // document's own window bears the name the close question comes with.
    ASSERT_FALSE(desk.window(QStringLiteral("doc.tcl*")).isEmpty()) << "the typing did not arrive: " << desk.names();
    desk.xdo({"key", "--clearmodifiers", "ctrl+w"});
    const QString question = desk.window(QStringLiteral("doc.tcl"));
    ASSERT_FALSE(question.isEmpty() || question == saved) << "Close does not ask: " << desk.names();
    desk.keysTo(question, {QStringLiteral("Return")}); // Save
    ASSERT_FALSE(desk.window(WAIT_TITLE, 10000).isEmpty()) << "the save does not wait: " << desk.names();
    desk.xdo({"type", "--delay", "30", "a line"});
    desk.xdo({"key", "--clearmodifiers", "Return"});
    QThread::msleep(300);
    ::close(again);
    EXPECT_TRUE(waitForContent(doc, "// the document\nfirst third")) << readFile(doc).toStdString();
    EXPECT_TRUE(desk.endsWithin(20000)) << "the workbench did not end with its last window: " << desk.names();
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

// The save waits for a program that reads the file; meanwhile the user types a line, saves again and closes
// the window, and the file is made read-only. Once the reader lets go, the save is refused at once and
// that is told; nothing typed during the wait acts afterwards: no question whether to close, no second
// save, no line in the text. The window stays with every edit made before the save, which its Save writes
// once the file may be written again.
TEST_F(SaveLockTest, ARefusedSaveIsToldAndNothingTypedWhileItWaitedActsAfterIt)
{
    int fd = -1;
    QString id;
    ASSERT_NO_FATAL_FAILURE(lockAndType(F_RDLCK, fd, id));
    desk.xdo({"key", "--clearmodifiers", "ctrl+s"});
    ASSERT_FALSE(desk.window(WAIT_TITLE, 10000).isEmpty()) << "the save does not wait: " << desk.names();
    desk.xdo({"type", "--delay", "30", "second"});
    desk.xdo({"key", "--clearmodifiers", "ctrl+s"});
    desk.xdo({"key", "--clearmodifiers", "ctrl+w"});
    // The keys are the workbench's to read once the X server has them; nothing it shows tells that it has.
    QThread::msleep(300);
    ASSERT_EQ(::chmod(QFile::encodeName(doc).constData(), 0444), 0);
    ::close(fd);

    const QString refusal = QStringLiteral("Kolvenrast"), question = QStringLiteral("doc.tcl");
    ASSERT_EQ(desk.firstOf({refusal, question}), refusal) << desk.names();
    desk.keysTo(desk.onScreen(refusal), {QStringLiteral("Return")});
    ASSERT_TRUE(desk.gone(refusal));
    EXPECT_TRUE(desk.firstOf({refusal, question}, 1500).isEmpty()) << "what was typed meanwhile acted: " << desk.names();
    EXPECT_EQ(readFile(doc), QByteArray("// the document\n"));
    const QString kept = desk.window(QStringLiteral("doc.tcl*"));
    ASSERT_FALSE(kept.isEmpty()) << desk.names();

    ASSERT_EQ(::chmod(QFile::encodeName(doc).constData(), 0644), 0);
    desk.keysTo(kept, {QStringLiteral("ctrl+s")});
    EXPECT_TRUE(waitForContent(doc, "// the document\nfirst ")) << readFile(doc).toStdString();
    EXPECT_FALSE(desk.window(QStringLiteral("doc.tcl"), 5000).isEmpty()) << desk.names();
}

// Quit with three changed documents, the first written in place and locked by another program: Save for
// it waits in the dialog. Meanwhile the user tries to leave: Ctrl+W and Ctrl+Q in the second window, the
// window manager's close of the third, a line typed into it, Ctrl+Q into the dialog. None of it acts. Once
// the lock is let go the first file is saved, Quit goes on and asks about the second and the third window
// once each (Save), and the workbench ends with every edit saved as it was before the wait.
TEST_F(SaveLockTest, QuitWhoseSaveWaitsAsksEachWindowOnceWhateverIsTriedMeanwhile)
{
    const QString b = desk.file(QStringLiteral("b.tcl")), c = desk.file(QStringLiteral("c.tcl"));
    writeFile(b, "// b\n");
    writeFile(c, "// c\n");
    const int fd = hold_lock(doc, F_WRLCK);
    ASSERT_GE(fd, 0);
    const QString docId = desk.startWithoutCapabilities({doc, b, c}, QStringLiteral("doc.tcl"));
    const QString bId = desk.window(QStringLiteral("b.tcl")), cId = desk.window(QStringLiteral("c.tcl"));
    ASSERT_FALSE(docId.isEmpty() || bId.isEmpty() || cId.isEmpty()) << desk.names();
    for (const auto &[id, line] : {std::pair{docId, "in doc"}, std::pair{bId, "in b"}, std::pair{cId, "in c"}}) {
        desk.keysTo(id, {QStringLiteral("ctrl+End")});
        desk.xdo({"type", "--delay", "30", line});
    }

    desk.keysTo(docId, {QStringLiteral("ctrl+q")});
    const QString asked = desk.window(QStringLiteral("doc.tcl"));
    ASSERT_FALSE(asked.isEmpty()) << "Quit does not ask: " << desk.names();
    desk.keysTo(asked, {QStringLiteral("Return")}); // Save
    const QString dialog = desk.window(WAIT_TITLE, 10000);
    ASSERT_FALSE(dialog.isEmpty()) << "the save does not wait: " << desk.names();
    desk.xdo({"key", "--window", bId, "ctrl+w"});
    desk.xdo({"key", "--window", bId, "ctrl+q"});
    EXPECT_TRUE(desk.closeByWindowManager(cId));
    desk.xdo({"type", "--window", cId, "--delay", "30", "typed meanwhile"});
    desk.xdo({"key", "--clearmodifiers", "ctrl+q"});
    QThread::msleep(300);
    EXPECT_FALSE(desk.onScreen(QStringLiteral("c.tcl*")).isEmpty()) << "a window closed while the save waits: " << desk.names();
    EXPECT_FALSE(desk.onScreen(QStringLiteral("b.tcl*")).isEmpty()) << desk.names();
    EXPECT_EQ(readFile(doc), QByteArray("// the document\n"));

    ::close(fd);
    EXPECT_TRUE(waitForContent(doc, "// the document\nin doc")) << readFile(doc).toStdString();
    for (const char *name : {"b.tcl", "c.tcl"}) {
        const QString question = desk.window(QString::fromLatin1(name));
        ASSERT_FALSE(question.isEmpty()) << "Quit does not ask about " << name << ": " << desk.names();
        desk.keysTo(question, {QStringLiteral("Return")}); // Save
        // Saved, the document's title is the question's.
        ASSERT_TRUE(desk.goneById(question)) << desk.names();
    }
    EXPECT_TRUE(desk.endsWithin(20000)) << "the workbench did not end: " << desk.names();
    EXPECT_EQ(readFile(b), QByteArray("// b\nin b"));
    EXPECT_EQ(readFile(c), QByteArray("// c\nin c"));
}

// File > Save As in b.tcl's window names a.tcl, open with an unsaved line in a window of its own; the user
// answers Replace. The file is one the workbench may not write, so the save is refused: a.tcl keeps its
// text, both windows stay with their unsaved lines, and a.tcl's own Save writes its line once the file
// may be written.
TEST_F(SaveLockTest, ARefusedSaveAsKeepsTheOtherWindowOfTheFile)
{
    const QString a = others + QStringLiteral("/a.tcl");
    const QString b = desk.file(QStringLiteral("b.tcl"));
    writeFile(a, "// a\n");
    writeFile(b, "// b\n");
    ASSERT_EQ(::chown(QFile::encodeName(a).constData(), NOBODY, NOBODY), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(QFile::encodeName(a).constData(), 0644), 0);
    const QString aId = desk.startWithoutCapabilities({a, b}, QStringLiteral("a.tcl"));
    const QString bId = desk.window(QStringLiteral("b.tcl"));
    ASSERT_FALSE(aId.isEmpty() || bId.isEmpty()) << desk.names();
    desk.keysTo(aId, {QStringLiteral("ctrl+End")});
    desk.xdo({"type", "--delay", "30", "typed in a"});
    desk.keysTo(bId, {QStringLiteral("ctrl+End")});
    desk.xdo({"type", "--delay", "30", "typed in b"});

    const QString notSaved = desk.saveAsOver(bId, a);
    ASSERT_TRUE(notSaved.isEmpty()) << notSaved.toStdString();
    // The workbench's: a.tcl is open in a window with unsaved changes. Replace.
    const QString asked = desk.window(QStringLiteral("b.tcl"));
    ASSERT_FALSE(asked.isEmpty()) << desk.names();
    desk.keysTo(asked, {QStringLiteral("Return")});
    const QString refusal = desk.window(QStringLiteral("Kolvenrast"));
    ASSERT_FALSE(refusal.isEmpty()) << "the save was not refused: " << desk.names();
    desk.keysTo(refusal, {QStringLiteral("Return")});
    ASSERT_TRUE(desk.gone(QStringLiteral("Kolvenrast")));

    EXPECT_EQ(readFile(a), QByteArray("// a\n"));
    EXPECT_FALSE(desk.window(QStringLiteral("b.tcl*"), 1000).isEmpty()) << desk.names();
    const QString stays = desk.window(QStringLiteral("a.tcl*"), 1000);
    ASSERT_FALSE(stays.isEmpty()) << "the window of a.tcl went with its line: " << desk.names();
    ASSERT_EQ(::chmod(QFile::encodeName(a).constData(), 0666), 0);
    desk.keysTo(stays, {QStringLiteral("ctrl+s")});
    EXPECT_TRUE(waitForContent(a, "// a\ntyped in a")) << readFile(a).toStdString();
}

// A script's STORE into a file that another program holds with a writer's lock, after a PRINT that ends
// no line: while the run waits the workbench keeps drawing, its print window shows the wait on a line of
// its own and the dialog comes; the stop chord held during the wait ends the run at once ("Program
// stopped", long before the wait's 20 seconds), the file untouched. Run again, Cancel in the dialog
// refuses the write as a refused write is refused (the statement's failure printed, the run going on to
// its end), the file untouched. Run a third time, the same STORE waits until the lock is let go and then
// writes the file, and the run goes on to its end.
TEST_F(SaveLockTest, AScriptsWriteThatWaitsKeepsTheWorkbenchAliveAndEndsAtTheChordOrCancel)
{
    const QString data = others + QStringLiteral("/vars.txt");
    const QByteArray old = "the file before\n";
    writeFile(data, old);
    const int fd = hold_lock(data, F_WRLCK);
    const QString script = desk.file(QStringLiteral("store.tcl"));
    writeFile(script, QStringLiteral("SET ALEN a1, 3\nPRINT \"before STORE\"\nSTORE \"%1\", 65536*1+2\nPRINT \"stored\\n\"\nEND\n")
                          .arg(data)
                          .toUtf8());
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
    EXPECT_FALSE(desk.window(WAIT_TITLE, 10000).isEmpty()) << "no dialog: " << desk.names();
    EXPECT_EQ(readFile(data), old) << "nothing written while the lock is held";

    QElapsedTimer chord;
    chord.start();
    desk.xdo({"keydown", "shift+alt+ctrl"});
    const QString stopped = desk.window(QStringLiteral("Program stopped"), 15000);
    desk.xdo({"keyup", "shift+alt+ctrl"});
    ASSERT_FALSE(stopped.isEmpty()) << "the chord did not end the run during the wait";
    EXPECT_LT(chord.elapsed(), 15000);
    EXPECT_TRUE(desk.onScreen(WAIT_TITLE).isEmpty()) << "the dialog outlived the run's wait";
    EXPECT_EQ(readFile(data), old) << "a stopped write changes nothing";
    desk.keysTo(stopped, {QStringLiteral("Return")});
    ASSERT_TRUE(desk.gone(QStringLiteral("Program stopped")));

    // Again, and Cancel.
    QString again = desk.window(QStringLiteral("store.tcl"));
    ASSERT_FALSE(again.isEmpty());
    desk.keysTo(again, {QStringLiteral("ctrl+r")});
    const QString dialog = desk.window(WAIT_TITLE, 15000);
    ASSERT_FALSE(dialog.isEmpty()) << "no dialog in the second run: " << desk.names();
    QElapsedTimer cancel;
    cancel.start();
    desk.keysTo(dialog, {QStringLiteral("Escape")});
    EXPECT_TRUE(desk.gone(WAIT_TITLE, 10000));
    again = desk.window(QStringLiteral("store.tcl"), 15000);
    ASSERT_FALSE(again.isEmpty()) << "the run did not end: " << desk.names();
    EXPECT_LT(cancel.elapsed(), 10000) << "Cancel did not end the wait";
    EXPECT_EQ(readFile(data), old) << "a cancelled write changes nothing";

    // A third time, and the lock let go once the run waits for it.
    desk.keysTo(again, {QStringLiteral("ctrl+r")});
    EXPECT_TRUE(WorkbenchOnDisplay::waitFor([&] { return opened_by(pid.toLongLong(), data); }, 20000)) << "the run never opened the file";
    EXPECT_EQ(readFile(data), old);
    ::close(fd);
    EXPECT_TRUE(WorkbenchOnDisplay::waitFor([&] { return readFile(data).contains("<string>0.000000</string>"); }, 20000))
        << readFile(data).toStdString();
    EXPECT_FALSE(desk.window(QStringLiteral("store.tcl")).isEmpty()) << "the run did not end";

    // What the print window holds, saved by the user: each wait told on a line of its own (the third
    // run's may have ended untold), and the cancelled write's failure.
    const QString printed = desk.window(QStringLiteral("untitled.tcl"));
    ASSERT_FALSE(printed.isEmpty()) << desk.names();
    desk.keysTo(printed, {QStringLiteral("ctrl+s")});
    const QString save = desk.window(QStringLiteral("Save"));
    ASSERT_FALSE(save.isEmpty()) << "no Save dialog";
    QThread::msleep(300);
    desk.xdo({"windowfocus", "--sync", save});
    desk.xdo({"type", "--delay", "20", "printed.txt"}); // in the home folder
    desk.xdo({"key", "Return"});
    const QString text = desk.file(QStringLiteral("printed.txt"));
    ASSERT_TRUE(WorkbenchOnDisplay::waitFor([&] { return readFile(text).contains("stored"); }, 20000)) << readFile(text).toStdString();
    const QString all = QString::fromUtf8(readFile(text));
    const QString told = QStringLiteral("before STORE\nWaiting for another program to let go of %1 (at most 20 seconds)...\n").arg(data);
    EXPECT_GE(all.count(told), 2) << "the first two runs' waits: " << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("STOREWaiting"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("STORE: cannot write %1: it was stopped while it waited").arg(data))) << all.toStdString();
}

// A questionnaire in a folder that everyone may write (of the sticky kind, as the temporary folder is),
// where its copy of the run's answers is a file of another user's that everyone may write: the copy is
// written in place, and another program holds it locked. The user closes the questionnaire's window; its
// time-out writes the answers and waits for the copy in the same dialog as a save, while the documents
// are on the screen; once the lock is let go the copy holds the run's answers and the dialog goes.
TEST_F(SaveLockTest, AQuestionnairesWriteThatWaitsShowsTheSameDialog)
{
    const QString station = desk.file(QStringLiteral("station"));
    ASSERT_TRUE(QDir().mkpath(station));
    ASSERT_EQ(::chmod(QFile::encodeName(station).constData(), 01777), 0);
    const QString diary = station + QStringLiteral("/diary.qdf");
    writeFile(diary, "ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
    const QString copy = station + QStringLiteral("/routput_default.txt");
    const QByteArray old = "the last run's answers\n";
    writeFile(copy, old);
    ASSERT_EQ(::chown(QFile::encodeName(copy).constData(), NOBODY, NOBODY), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), 0666), 0);
    const int fd = hold_lock(copy, F_WRLCK);
    ASSERT_GE(fd, 0);

    const QString notRun = desk.runAndClose(diary);
    ASSERT_TRUE(notRun.isEmpty()) << notRun.toStdString();
    ASSERT_FALSE(desk.window(WAIT_TITLE, 20000).isEmpty()) << "the answers' copy does not wait in the dialog: " << desk.names();
    EXPECT_FALSE(desk.onScreen(QStringLiteral("diary.qdf")).isEmpty()) << "the documents are not back: " << desk.names();
    EXPECT_EQ(readFile(copy), old) << "nothing written while the lock is held";

    ::close(fd);
    EXPECT_TRUE(WorkbenchOnDisplay::waitFor([&] { return readFile(copy) != old && readFile(copy).contains('\t'); }, 20000))
        << readFile(copy).toStdString();
    EXPECT_TRUE(desk.gone(WAIT_TITLE, 10000)) << desk.names();
}

// Another program holds a writer's lock of the document's file while the workbench's Save waits in the
// dialog; meanwhile it writes a line of its own into the file, then lets go. The save does not write over
// that line unasked: after the wait the question "changed by another program" comes (the document's
// title keeps its "*"), and Cancel leaves the other program's text. Saved again, the question comes again
// and Replace (chosen with Tab, away from the default) writes the document's text.
TEST_F(SaveLockTest, ASaveThatWaitedAsksBeforeItReplacesWhatAnotherProgramWroteMeanwhile)
{
    int fd = -1;
    QString id;
    ASSERT_NO_FATAL_FAILURE(lockAndType(F_WRLCK, fd, id));
    ASSERT_FALSE(desk.window(QStringLiteral("doc.tcl*"), 10000).isEmpty()) << "the typing did not arrive: " << desk.names();
    desk.keysTo(id, {QStringLiteral("ctrl+s")});
    ASSERT_FALSE(desk.window(WAIT_TITLE, 10000).isEmpty()) << "the save does not wait: " << desk.names();
    const QByteArray theirs = "// the other program's line\n";
    ASSERT_EQ(::pwrite(fd, theirs.constData(), size_t(theirs.size()), 0), ssize_t(theirs.size()));
    ASSERT_EQ(::ftruncate(fd, theirs.size()), 0);
    ::close(fd);
    // The question, in a window of the document's name (the document's own is "doc.tcl*").
    const QString question = desk.window(QStringLiteral("doc.tcl"), 10000);
    ASSERT_FALSE(question.isEmpty()) << "no question after the wait: " << desk.names() << " / " << readFile(doc).toStdString();
    EXPECT_EQ(readFile(doc), theirs) << "written over before the question";
    desk.keysTo(question, {QStringLiteral("Escape")});
    ASSERT_TRUE(desk.goneById(question)) << desk.names();
    EXPECT_EQ(readFile(doc), theirs) << "Cancel keeps the other program's text";
    const QString changed = desk.window(QStringLiteral("doc.tcl*"), 5000);
    ASSERT_FALSE(changed.isEmpty()) << "the document is no longer marked changed: " << desk.names();

    desk.keysTo(changed, {QStringLiteral("ctrl+s")});
    const QString again = desk.window(QStringLiteral("doc.tcl"), 10000);
    ASSERT_FALSE(again.isEmpty()) << "saved again, no question: " << desk.names();
    desk.keysTo(again, {QStringLiteral("Tab"), QStringLiteral("space")}); // Replace, after the default Cancel
    EXPECT_TRUE(waitForContent(doc, "// the document\nfirst ")) << readFile(doc).toStdString();
    EXPECT_TRUE(WorkbenchOnDisplay::waitFor([&] { return desk.xdo({"getwindowname", changed}) == QStringLiteral("doc.tcl"); }, 10000))
        << "saved, the document is still marked changed: " << desk.names();
}

// Two workbenches on one document, each with an edit of its own, save while a third program holds the
// file's lock: both wait. Once the lock is let go one of them writes its text; the other finds the file
// changed and asks rather than writing over it: neither edit is lost untold. Cancel there keeps the first
// one's text in the file and its own edit in its window, still marked changed.
TEST_F(SaveLockTest, TwoWorkbenchesSavingOneFileAfterAWaitLoseNeitherEditUntold)
{
    int fd = -1;
    QString first;
    ASSERT_NO_FATAL_FAILURE(lockAndType(F_WRLCK, fd, first));
    ASSERT_FALSE(desk.window(QStringLiteral("doc.tcl*"), 10000).isEmpty()) << "the typing did not arrive: " << desk.names();
    QProcess other;
    const QString second = desk.startAnother(other, doc, QStringLiteral("doc.tcl"));
    ASSERT_FALSE(second.isEmpty()) << "the second workbench has no window doc.tcl";
    desk.keysTo(second, {QStringLiteral("ctrl+End")});
    desk.xdo({"type", "--delay", "30", "second "});
    ASSERT_TRUE(WorkbenchOnDisplay::waitFor([&] { return !desk.windowOf(other.processId(), QStringLiteral("doc.tcl*")).isEmpty(); }, 10000))
        << "the typing did not arrive in the second workbench";

    const qint64 pids[2] = {desk.benchId(), other.processId()};
    desk.keysTo(first, {QStringLiteral("ctrl+s")});
    ASSERT_TRUE(WorkbenchOnDisplay::waitFor([&] { return !desk.windowOf(pids[0], WAIT_TITLE).isEmpty(); }, 10000)) << desk.names();
    desk.keysTo(second, {QStringLiteral("ctrl+s")});
    ASSERT_TRUE(WorkbenchOnDisplay::waitFor([&] { return !desk.windowOf(pids[1], WAIT_TITLE).isEmpty(); }, 10000))
        << "the second workbench's save does not wait";
    EXPECT_EQ(readFile(doc), QByteArray("// the document\n"));
    ::close(fd);

    // One of them saves; the other asks, in a window of the document's name beside its document's.
    const QString docs[2] = {first, second};
    const auto questionOf = [&](int i) {
        const QString pattern = QStringLiteral("^doc\\.tcl$");
        const QString ids = desk.xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(pids[i]), "--name", pattern});
        for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts))
            if (id != docs[i])
                return id;
        return QString();
    };
    int asked = -1;
    QString question;
    EXPECT_TRUE(WorkbenchOnDisplay::waitFor([&] {
        for (int i = 0; i < 2; ++i)
            if (!(question = questionOf(i)).isEmpty()) {
                asked = i;
                return true;
            }
        return false;
    }, 20000)) << "neither workbench asks: " << readFile(doc).toStdString();
    ASSERT_GE(asked, 0);
    const QByteArray saved = asked == 0 ? "// the document\nsecond " : "// the document\nfirst ";
    EXPECT_TRUE(waitForContent(doc, saved, 10000)) << readFile(doc).toStdString();
    EXPECT_TRUE(WorkbenchOnDisplay::waitFor([&] { return desk.xdo({"getwindowname", docs[1 - asked]}) == QStringLiteral("doc.tcl"); }, 10000))
        << "the workbench that saved is still marked changed";
    EXPECT_TRUE(questionOf(1 - asked).isEmpty()) << "both ask";
    desk.keysTo(question, {QStringLiteral("Escape")});
    EXPECT_TRUE(WorkbenchOnDisplay::waitFor([&] { return questionOf(asked).isEmpty(); }, 10000));
    EXPECT_EQ(desk.xdo({"getwindowname", docs[asked]}), QStringLiteral("doc.tcl*")) << "the edit that was not saved is no longer marked";
    EXPECT_EQ(readFile(doc), saved);
    other.kill();
    other.waitForFinished(10000);
}

// A questionnaire's table and workbook, both another user's that everyone may write in a folder of the
// sticky kind (so both are written over in place), the workbook locked by another program. The run ends
// (its window closed) and the workbook's write waits in the dialog; Escape there cancels it, and neither
// file is put in place: both hold what they held (the table is never put back), the dialog does not come
// again, and the questionnaire's alert tells it.
TEST_F(SaveLockTest, CancellingAWorkbooksWaitLeavesTheTableAndTheWorkbookAsTheyWere)
{
    const QString station = desk.file(QStringLiteral("station"));
    ASSERT_TRUE(QDir().mkpath(station));
    ASSERT_EQ(::chmod(QFile::encodeName(station).constData(), 01777), 0);
    const QString diary = station + QStringLiteral("/diary.qdf");
    writeFile(diary, "ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
    const QString table = station + QStringLiteral("/output_default.txt"), book = station + QStringLiteral("/output_default.xls");
    const QByteArray tableBefore = "the earlier run's table\n", bookBefore = "the earlier run's workbook";
    for (const auto &[path, bytes] : {std::pair{table, tableBefore}, std::pair{book, bookBefore}}) {
        writeFile(path, bytes);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), NOBODY, NOBODY), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    }
    const int fd = hold_lock(book, F_WRLCK);
    ASSERT_GE(fd, 0);

    const QString notRun = desk.runAndClose(diary);
    ASSERT_TRUE(notRun.isEmpty()) << notRun.toStdString();
    const QString dialog = desk.window(WAIT_TITLE, 20000);
    ASSERT_FALSE(dialog.isEmpty()) << "the workbook's write does not wait in the dialog: " << desk.names();
    EXPECT_EQ(readFile(table), tableBefore) << "the table was put in place before the workbook's lock was taken";
    desk.keysTo(dialog, {QStringLiteral("Escape")});
    const QString alert = QStringLiteral("Questionnaire");
    EXPECT_FALSE(desk.window(alert, 20000).isEmpty()) << "the cancelled write is not told: " << desk.names();
    EXPECT_TRUE(desk.gone(WAIT_TITLE, 5000)) << "a second wait: " << desk.names();
    EXPECT_EQ(readFile(table), tableBefore);
    EXPECT_EQ(readFile(book), bookBefore);
    ::close(fd);
}

// Someone who goes on typing after Ctrl+S while another program holds the document's file and rewrites
// it. A Return (then, at the next save, a blank) pressed while the save waits, handled only after the wait
// (the workbench stopped meanwhile in a pause of its wait), answers nothing: the question that comes after
// the wait stays up, the other program's text in the file. The same key typed on once the question is up
// chooses its default, which keeps that text: the document stays changed. Only a deliberate choice (Tab
// to Replace, a blank) writes the document's text.
TEST_F(SaveLockTest, KeysTypedOnWhileASaveWaitsNeverReplaceWhatAnotherProgramWrote)
{
    int fd = -1;
    QString id;
    ASSERT_NO_FATAL_FAILURE(lockAndType(F_WRLCK, fd, id));
    QString changed = desk.window(QStringLiteral("doc.tcl*"), 10000);
    ASSERT_FALSE(changed.isEmpty()) << "the typing did not arrive: " << desk.names();
    for (const char *key : {"Return", "space"}) {
        SCOPED_TRACE(key);
        if (fd < 0)
            fd = hold_lock(doc, F_WRLCK);
        ASSERT_GE(fd, 0);
        desk.keysTo(changed, {QStringLiteral("ctrl+s")});
        ASSERT_FALSE(desk.window(WAIT_TITLE, 10000).isEmpty()) << "the save does not wait: " << desk.names();
        ASSERT_TRUE(desk.stopWhileItSleeps()) << "the workbench never slept in its wait";
        desk.xdo({"key", QString::fromLatin1(key)});
        const QByteArray theirs = QByteArray("// the other program's line after ") + key + "\n";
        ASSERT_EQ(::pwrite(fd, theirs.constData(), size_t(theirs.size()), 0), ssize_t(theirs.size()));
        ASSERT_EQ(::ftruncate(fd, theirs.size()), 0);
        ::close(std::exchange(fd, -1));
        desk.goOn();

        // The question, in a window of the document's name (the document's own is "doc.tcl*"), stays up.
        const QString question = desk.window(QStringLiteral("doc.tcl"), 10000);
        ASSERT_FALSE(question.isEmpty()) << "no question after the wait: " << desk.names() << " / " << readFile(doc).toStdString();
        EXPECT_TRUE(desk.gone(WAIT_TITLE, 10000)) << desk.names();
        EXPECT_EQ(readFile(doc), theirs) << "the key typed on replaced the other program's text";
        desk.keysTo(question, {QString::fromLatin1(key)});
        ASSERT_TRUE(desk.goneById(question)) << "the key does not answer the question once it is up: " << desk.names();
        EXPECT_EQ(readFile(doc), theirs) << "the default replaced the other program's text";
        changed = desk.window(QStringLiteral("doc.tcl*"), 5000);
        ASSERT_FALSE(changed.isEmpty()) << "the document is no longer marked changed: " << desk.names();
    }

    desk.keysTo(changed, {QStringLiteral("ctrl+s")});
    const QString question = desk.window(QStringLiteral("doc.tcl"), 10000);
    ASSERT_FALSE(question.isEmpty()) << "saved again, no question: " << desk.names();
    desk.keysTo(question, {QStringLiteral("Tab"), QStringLiteral("space")});
    EXPECT_TRUE(waitForContent(doc, "// the document\nfirst ")) << readFile(doc).toStdString();
}

// File > Save As onto a file that another program holds: the user agrees to replace it as the dialog
// found it, and the save waits for the lock. Meanwhile the other program writes its own text and lets go:
// that text is not replaced unasked. The question comes after the wait, and Cancel keeps the other
// program's text and the document changed, under its own name.
TEST_F(SaveLockTest, SaveAsOntoAHeldFileAsksWhenItChangedDuringTheWait)
{
    const QString b = desk.file(QStringLiteral("b.tcl"));
    writeFile(b, "// b\n");
    const int fd = hold_lock(doc, F_WRLCK);
    ASSERT_GE(fd, 0);
    const QString id = desk.startWithoutCapabilities(b, QStringLiteral("b.tcl"));
    ASSERT_FALSE(id.isEmpty()) << "no window b.tcl";
    desk.keysTo(id, {QStringLiteral("ctrl+End")});
    desk.xdo({"type", "--delay", "30", "typed in b"});
    ASSERT_FALSE(desk.window(QStringLiteral("b.tcl*"), 10000).isEmpty()) << "the typing did not arrive: " << desk.names();

    const QString notSaved = desk.saveAsOver(id, doc);
    ASSERT_TRUE(notSaved.isEmpty()) << notSaved.toStdString();
    ASSERT_FALSE(desk.window(WAIT_TITLE, 10000).isEmpty()) << "the save does not wait: " << desk.names();
    const QByteArray theirs = "// the other program's line\n";
    ASSERT_EQ(::pwrite(fd, theirs.constData(), size_t(theirs.size()), 0), ssize_t(theirs.size()));
    ASSERT_EQ(::ftruncate(fd, theirs.size()), 0);
    ::close(fd);

    // The question, in a window of the document's name (its own is "b.tcl*").
    const QString question = desk.window(QStringLiteral("b.tcl"), 10000);
    ASSERT_FALSE(question.isEmpty()) << "no question after the wait: " << desk.names() << " / " << readFile(doc).toStdString();
    EXPECT_EQ(readFile(doc), theirs) << "written over before the question";
    desk.keysTo(question, {QStringLiteral("Escape")});
    ASSERT_TRUE(desk.goneById(question)) << desk.names();
    EXPECT_EQ(readFile(doc), theirs) << "Cancel keeps the other program's text";
    EXPECT_FALSE(desk.window(QStringLiteral("b.tcl*"), 5000).isEmpty()) << "the document is no longer marked changed: " << desk.names();
    EXPECT_EQ(readFile(b), QByteArray("// b\n"));
}

// The user leaves the workbench while its save waits, for a window of another program (a second
// workbench here), and types there. When the wait ends the keyboard stays where the user is: what they
// type on lands there, not in the saved document.
TEST_F(SaveLockTest, TheKeyboardStaysWithAnotherProgramTheUserWentToDuringTheWait)
{
    int fd = -1;
    QString id;
    ASSERT_NO_FATAL_FAILURE(lockAndType(F_WRLCK, fd, id));
    ASSERT_FALSE(desk.window(QStringLiteral("doc.tcl*"), 10000).isEmpty()) << "the typing did not arrive: " << desk.names();
    const QString elsewhere = desk.file(QStringLiteral("elsewhere.tcl"));
    writeFile(elsewhere, "// elsewhere\n");
    QProcess other;
    const QString there = desk.startAnother(other, elsewhere, QStringLiteral("elsewhere.tcl"));
    ASSERT_FALSE(there.isEmpty()) << "the other program has no window";

    desk.keysTo(id, {QStringLiteral("ctrl+s")});
    ASSERT_FALSE(desk.window(WAIT_TITLE, 10000).isEmpty()) << "the save does not wait: " << desk.names();
    desk.keysTo(there, {QStringLiteral("ctrl+End")});
    ::close(fd);
    ASSERT_TRUE(waitForContent(doc, "// the document\nfirst ")) << readFile(doc).toStdString();
    ASSERT_TRUE(desk.gone(WAIT_TITLE, 10000)) << desk.names();
    // Saved, the document is unchanged: the wait, and whatever it did to the keyboard as it ended, is over.
    ASSERT_TRUE(WorkbenchOnDisplay::waitFor([&] { return desk.xdo({"getwindowname", id}) == QStringLiteral("doc.tcl"); }, 10000))
        << desk.names();
    // A request of the window manager's after the workbench's: once it is done, so is any the workbench
    // made of it before (a move of the focus).
    desk.xdo({"windowmove", "--sync", there, "40", "40"});
    EXPECT_EQ(desk.focus(), there) << "the workbench took the keyboard back";
    desk.xdo({"type", "--delay", "30", "typed there"});
    EXPECT_TRUE(WorkbenchOnDisplay::waitFor([&] { return !desk.windowOf(other.processId(), QStringLiteral("elsewhere.tcl*")).isEmpty(); }, 10000))
        << "the keys did not reach the other program";
    EXPECT_EQ(desk.xdo({"getwindowname", id}), QStringLiteral("doc.tcl")) << "the keys typed elsewhere reached the document";
    EXPECT_EQ(readFile(doc), QByteArray("// the document\nfirst "));
    other.kill();
    other.waitForFinished(10000);
}

} // namespace
