// The editor's Save looks at its file under the file's lock, after any wait for another program's lock
// and just before it writes: what another program wrote meanwhile is never written over unasked, and
// every message names the file by the name the user opened it by. The document's file lies in a folder
// that the saving user (nobody, whose effective ids the test takes for the save alone) may not write, so
// that the save writes it in place and waits for another program's lock as such writes do. The wait's
// pauses are this test's: there the other program does what the case says.
#include "shell_test_support.h"

#include "engine/whole_file.h"
#include "platform/command_line.h"
#include "shell/DocumentController.h"
#include "shell/MyDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t NOBODY = 65534;

class SaveCheckTest : public DocumentFixture {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "taking another user's ids needs root";
        DocumentFixture::SetUp();
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    }
    // A file of nobody's in the folder, under a name of those bytes, holding bytes.
    QByteArray put(const QByteArray &name, const QByteArray &bytes)
    {
        const QByteArray path = QFile::encodeName(folder.path()) + '/' + name;
        const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
        EXPECT_EQ(::chown(path.constData(), NOBODY, NOBODY), 0) << std::strerror(errno);
        return path;
    }
    // The document of the file, opened as the command line opens it (a name that is not UTF-8 through a
    // descriptor), with a line typed at its end.
    MyDocument *openAndType(const QByteArray &path)
    {
        const int before = int(documents.documents().size());
        documents.openAtStart({command_line::path(path.constData())});
        if (int(documents.documents().size()) != before + 1)
            return nullptr;
        MyDocument *doc = documents.documents().last();
        doc->textView()->moveCursor(QTextCursor::End);
        doc->textView()->insertPlainText(QStringLiteral("typed\n"));
        return doc;
    }
    // Save as the user nobody (root kept as the saved id to come back to), whose state folder, where a
    // write in place keeps its copy of the new content, lies in the test's folder.
    bool saveAsNobody(MyDocument *doc)
    {
        const QString state = folder.filePath(QStringLiteral("state"));
        if (!QFileInfo::exists(state)) {
            EXPECT_TRUE(QDir().mkpath(state));
            EXPECT_EQ(::chown(QFile::encodeName(state).constData(), NOBODY, NOBODY), 0);
            EXPECT_EQ(::chmod(QFile::encodeName(state).constData(), 0700), 0);
        }
        const QByteArray was = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        EXPECT_EQ(::setresgid(NOBODY, NOBODY, 0), 0);
        EXPECT_EQ(::setresuid(NOBODY, NOBODY, 0), 0);
        const bool saved = doc->save();
        EXPECT_EQ(::setresuid(0, 0, 0), 0);
        EXPECT_EQ(::setresgid(0, 0, 0), 0);
        if (was.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", was);
        return saved;
    }
};

// Another program's lock of the file at path (bytes: a name that is not UTF-8 included), as a write in
// place takes it: the descriptor, whose close lets it go.
int lockOf(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0) << std::strerror(errno);
    return fd;
}

// The names in the test's folder other than the state folder, as the system gives them (bytes).
QList<QByteArray> namesIn(const QString &folder)
{
    QList<QByteArray> names;
    DIR *d = ::opendir(QFile::encodeName(folder).constData());
    if (!d)
        return {"(unreadable)"};
    while (const dirent *e = ::readdir(d)) {
        const QByteArray n(e->d_name);
        if (n != "." && n != ".." && n != "state")
            names << n;
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Runs what another program does as root while the test has taken nobody's ids for a save (root kept as
// the saved id), and takes nobody's ids again after it.
void asRoot(const std::function<void()> &what)
{
    const bool nobody = ::geteuid() == NOBODY;
    if (nobody) {
        EXPECT_EQ(::setresuid(0, 0, 0), 0);
        EXPECT_EQ(::setresgid(0, 0, 0), 0);
    }
    what();
    if (nobody) {
        EXPECT_EQ(::setresgid(NOBODY, NOBODY, 0), 0);
        EXPECT_EQ(::setresuid(NOBODY, NOBODY, 0), 0);
    }
}

// Another program's new file at path, put there by a rename (as editors and sync clients save): nobody's,
// holding bytes.
void replaceByRename(const QByteArray &path, const QByteArray &bytes)
{
    const QByteArray fresh = path + ".new";
    const int fd = ::open(fresh.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
    EXPECT_EQ(::chown(fresh.constData(), NOBODY, NOBODY), 0) << std::strerror(errno);
    ASSERT_EQ(::rename(fresh.constData(), path.constData()), 0) << std::strerror(errno);
}

QByteArray bytesOf(const QByteArray &path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    char block[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, block, sizeof block)) > 0;)
        bytes.append(block, qsizetype(n));
    if (fd >= 0)
        ::close(fd);
    return fd >= 0 ? bytes : QByteArray("(unreadable)");
}

// Another program holds its lock of the document's file while the save waits; during the wait it writes
// its own text (or not) and lets go. What it wrote is not replaced unasked: the question comes after the
// wait, names the file as the user opened it (a Latin-1 "é" in a name that is not UTF-8 shown as "é", never
// the descriptor that stands for it), and Cancel leaves the other program's text and the document
// changed; saved again, the question comes again and Replace writes the document. A lock let go with the
// file as it was saves at once, unasked. A wait that is ended (the dialog's Cancel) refuses the save with
// an alert that names the file alike, and so does the wait's own text.
TEST_F(SaveCheckTest, ASaveThatWaitedAsksBeforeItReplacesWhatAnotherProgramWroteMeanwhile)
{
    const QByteArray old = "// the document\n", theirs = "// the other program's line\n";
    struct Case {
        const char *what;
        QByteArray name;    // the file's name, as bytes
        QString shown;      // and as every message names it
        bool writes;        // the other program writes during the wait
    };
    const Case cases[] = {
        {"a name that is not UTF-8, written meanwhile", "caf\xE9.tcl", QStringLiteral("caf\u00E9.tcl"), true},
        {"a UTF-8 name, written meanwhile", "doc.tcl", QStringLiteral("doc.tcl"), true},
        {"a name that is not UTF-8, let go as it was", "n\xE9.tcl", QStringLiteral("n\u00E9.tcl"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray path = put(c.name, old);
        const QString shown = folder.path() + u'/' + c.shown;
        MyDocument *doc = openAndType(path);
        ASSERT_NE(doc, nullptr);
        int fd = lockOf(path);
        ASSERT_GE(fd, 0);
        QStringList told;
        LockWait before = set_lock_wait([&](const QString &waited, qint64, long pauseMs) {
            if (pauseMs == 0 || fd < 0)
                return true;
            told << lock_wait_words(waited);
            if (c.writes) {
                EXPECT_EQ(::pwrite(fd, theirs.constData(), size_t(theirs.size()), 0), ssize_t(theirs.size()));
                EXPECT_EQ(::ftruncate(fd, theirs.size()), 0);
            }
            ::close(std::exchange(fd, -1));
            return true;
        });
        scope.headless.alerts.clear();
        scope.headless.alertAnswers.clear();
        scope.headless.alertAnswers << 0; // Cancel
        const bool saved = saveAsNobody(doc);
        EXPECT_EQ(told, QStringList{QStringLiteral("Waiting for another program to let go of %1 (at most 20 seconds)...").arg(shown)});
        if (!c.writes) {
            EXPECT_TRUE(saved);
            EXPECT_TRUE(scope.headless.alerts.empty()) << scope.headless.alerts.front().text.toStdString();
            EXPECT_EQ(bytesOf(path), old + "typed\n");
            set_lock_wait(std::move(before));
            doc->close();
            continue;
        }
        const QString question = QStringLiteral("The file %1 has been changed by another program since this document read "
                                                "or last saved it. Do you want to replace it with the document's text?")
                                     .arg(shown);
        EXPECT_FALSE(saved);
        ASSERT_EQ(scope.headless.alerts.size(), 1u);
        EXPECT_EQ(scope.headless.alerts[0].text, question);
        EXPECT_EQ(bytesOf(path), theirs) << "the other program's text was written over";
        EXPECT_TRUE(doc->textView()->document()->isModified());

        // Saved again: asked again, and Replace writes the document's text.
        scope.headless.alertAnswers << 1;
        EXPECT_TRUE(saveAsNobody(doc));
        ASSERT_EQ(scope.headless.alerts.size(), 2u) << scope.headless.alerts.back().text.toStdString();
        EXPECT_EQ(scope.headless.alerts[1].text, question);
        EXPECT_EQ(bytesOf(path), old + "typed\n");
        EXPECT_FALSE(doc->textView()->document()->isModified());

        // A wait that is ended: the refusal names the file as shown.
        fd = lockOf(path);
        set_lock_wait([](const QString &, qint64, long pauseMs) { return pauseMs == 0; });
        doc->textView()->insertPlainText(QStringLiteral("more\n"));
        EXPECT_FALSE(saveAsNobody(doc));
        ::close(fd);
        ASSERT_EQ(scope.headless.alerts.size(), 3u);
        EXPECT_EQ(scope.headless.alerts[2].text,
                  QStringLiteral("The document could not be saved: %1: it was stopped while it waited for another program "
                                 "to let go of the file (which holds a lock of it); this write has changed nothing")
                      .arg(shown));
        EXPECT_EQ(bytesOf(path), old + "typed\n");
        set_lock_wait(std::move(before));
        doc->textView()->document()->setModified(false);
        doc->close();
    }
}

// Another program holds the document's file while the save waits, and meanwhile puts a new file at its
// name by a rename, or removes it, then lets go of the old file. The save never writes into the file that
// was removed, told as saved: the file at the name is the other program's, which is not replaced unasked
// (the question, Cancel keeping it and the document changed; Replace writing the document into it), and a
// file that is gone, in a folder that takes no new file, is told, the document still changed.
TEST_F(SaveCheckTest, ASaveWhoseFileAnotherProgramReplacedOrRemovedDuringTheWaitAsksOrTells)
{
    const QByteArray old = "// the document\n", theirs = "// the other program's new file\n";
    struct Case {
        const char *what;
        QByteArray name;
        QString shown;
        bool removed;
    };
    const Case cases[] = {
        {"replaced, a UTF-8 name", "doc.tcl", QStringLiteral("doc.tcl"), false},
        {"replaced, a name that is not UTF-8", "caf\xE9.tcl", QStringLiteral("caf\u00E9.tcl"), false},
        {"removed", "gone.tcl", QStringLiteral("gone.tcl"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray path = put(c.name, old);
        const QString shown = folder.path() + u'/' + c.shown;
        MyDocument *doc = openAndType(path);
        ASSERT_NE(doc, nullptr);
        int fd = lockOf(path);
        ASSERT_GE(fd, 0);
        LockWait before = set_lock_wait([&](const QString &, qint64, long pauseMs) {
            if (pauseMs == 0 || fd < 0)
                return true;
            asRoot([&] {
                if (c.removed)
                    EXPECT_EQ(::unlink(path.constData()), 0);
                else
                    replaceByRename(path, theirs);
            });
            ::close(std::exchange(fd, -1));
            return true;
        });
        scope.headless.alerts.clear();
        scope.headless.alertAnswers.clear();
        scope.headless.alertAnswers << 0; // Cancel
        EXPECT_FALSE(saveAsNobody(doc)) << "told as saved: " << bytesOf(path).toStdString();
        EXPECT_TRUE(doc->textView()->document()->isModified());
        ASSERT_EQ(scope.headless.alerts.size(), 1u);
        if (c.removed) {
            EXPECT_EQ(scope.headless.alerts[0].text,
                      QStringLiteral("The document could not be saved: %1: another program removed the file while this write "
                                     "waited for it; this write has changed nothing")
                          .arg(shown));
            EXPECT_EQ(namesIn(folder.path()), QList<QByteArray>());
        } else {
            EXPECT_EQ(scope.headless.alerts[0].text,
                      QStringLiteral("The file %1 has been changed by another program since this document read or last "
                                     "saved it. Do you want to replace it with the document's text?")
                          .arg(shown));
            EXPECT_EQ(bytesOf(path), theirs) << "Cancel keeps the other program's file";
            scope.headless.alertAnswers << 1; // Replace
            EXPECT_TRUE(saveAsNobody(doc));
            EXPECT_EQ(scope.headless.alerts.size(), 2u);
            EXPECT_EQ(bytesOf(path), old + "typed\n") << "not written into the file at the name";
            EXPECT_EQ(namesIn(folder.path()), QList<QByteArray>{c.name});
        }
        set_lock_wait(std::move(before));
        doc->textView()->document()->setModified(false);
        doc->close();
        ::unlink(path.constData());
    }
}

// A document opened through a descriptor (a name that is not UTF-8, reached as the command line reaches
// it; a descriptor's name given as the file, "/dev/fd/N" of a file opened for it) whose file another
// program then replaces by a rename. The document is titled by the file's own name; Save asks (the file
// changed) and Replace writes the file at the name; a second edit saved again goes there too, unasked.
// Never a file "NAME (deleted)", which the descriptor's link reads once its file is gone.
TEST_F(SaveCheckTest, ADocumentReachedThroughADescriptorSavesIntoTheFileAtItsName)
{
    const QByteArray old = "// the document\n", theirs = "// the other program's new file\n";
    for (const bool descriptor : {false, true}) {
        SCOPED_TRACE(descriptor ? "/dev/fd/N" : "a name that is not UTF-8");
        const QByteArray name = descriptor ? QByteArray("fd.tcl") : QByteArray("caf\xE9.tcl");
        const QString title = descriptor ? QStringLiteral("fd.tcl") : QStringLiteral("caf\u00E9.tcl");
        const QByteArray path = put(name, old);
        const int held = descriptor ? ::open(path.constData(), O_RDONLY | O_CLOEXEC) : -1;
        const QByteArray given = descriptor ? "/dev/fd/" + QByteArray::number(held) : path;
        const int before = int(documents.documents().size());
        documents.openAtStart({command_line::path(given.constData())});
        ASSERT_EQ(int(documents.documents().size()), before + 1);
        MyDocument *doc = documents.documents().last();
        EXPECT_EQ(doc->displayName(), title);
        replaceByRename(path, theirs);
        doc->textView()->moveCursor(QTextCursor::End);
        doc->textView()->insertPlainText(QStringLiteral("first\n"));
        scope.headless.alerts.clear();
        scope.headless.alertAnswers.clear();
        scope.headless.alertAnswers << 1; // Replace
        EXPECT_TRUE(doc->save());
        ASSERT_EQ(scope.headless.alerts.size(), 1u) << "the file another program put there is replaced unasked";
        EXPECT_EQ(scope.headless.alerts[0].text,
                  QStringLiteral("The file %1 has been changed by another program since this document read or last saved "
                                 "it. Do you want to replace it with the document's text?")
                      .arg(folder.path() + u'/' + title));
        EXPECT_EQ(bytesOf(path), old + "first\n");
        doc->textView()->insertPlainText(QStringLiteral("second\n"));
        EXPECT_TRUE(doc->save());
        EXPECT_EQ(scope.headless.alerts.size(), 1u) << scope.headless.alerts.back().text.toStdString();
        EXPECT_EQ(bytesOf(path), old + "first\nsecond\n");
        EXPECT_EQ(doc->displayName(), title);
        EXPECT_EQ(namesIn(folder.path()), QList<QByteArray>{name}) << "a file beside it";
        doc->close();
        if (held >= 0)
            ::close(held);
        ::unlink(path.constData());
    }
}

// A program that waits for the document's lock and writes into the file the moment a save lets go of it:
// that write is not taken for the save's own. The save remembers the state it left under its lock, so the
// next save finds the file changed and asks, whichever came first after the lock was let go. Several
// rounds, as the other program may be quicker or slower than the save's return.
TEST_F(SaveCheckTest, AWriteTheMomentASaveLetsGoIsAskedAboutByTheNextSave)
{
    const QByteArray old = "// the document\n", theirs = "// the other program's line\n";
    const QByteArray path = put("doc.tcl", old);
    MyDocument *doc = openAndType(path);
    ASSERT_NE(doc, nullptr);
    scope.headless.alerts.clear();
    scope.headless.alertAnswers.clear();
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        doc->textView()->insertPlainText(QStringLiteral("round\n"));
        // The other program: once the save first changes the file (which it does only under its lock), it
        // asks for the lock, waits for it and appends its line.
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, path.constData(), IN_MODIFY), 0);
        const int other = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        std::thread writer([&] {
            // The save's change of ids interrupts this thread's calls too (the system sets them for every
            // thread): each is asked again.
            struct pollfd p {watch, POLLIN, 0};
            int ready = 0;
            while ((ready = ::poll(&p, 1, 60000)) < 0 && errno == EINTR) {
            }
            alignas(struct inotify_event) char events[4096];
            if (ready != 1 || ::read(watch, events, sizeof events) <= 0)
                return;
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            int locked = 0;
            while ((locked = ::fcntl(other, F_OFD_SETLKW, &lock)) != 0 && errno == EINTR) {
            }
            if (locked != 0)
                return;
            struct stat st {};
            if (::fstat(other, &st) == 0)
                (void)::pwrite(other, theirs.constData(), size_t(theirs.size()), st.st_size);
        });
        const bool saved = saveAsNobody(doc);
        writer.join();
        ::close(other);
        ::close(watch);
        ASSERT_TRUE(saved);
        const QByteArray left = bytesOf(path);
        ASSERT_TRUE(left.endsWith(theirs)) << left.toStdString();
        const size_t asked = scope.headless.alerts.size();
        doc->textView()->insertPlainText(QStringLiteral("more\n"));
        scope.headless.alertAnswers << 0; // Cancel
        EXPECT_FALSE(saveAsNobody(doc)) << "the other program's line written over unasked";
        EXPECT_EQ(scope.headless.alerts.size(), asked + 1);
        EXPECT_EQ(bytesOf(path), left);
        // Replace, and the next round.
        scope.headless.alertAnswers << 1; // Replace
        EXPECT_TRUE(saveAsNobody(doc));
    }
    doc->textView()->document()->setModified(false);
    doc->close();
}

} // namespace
