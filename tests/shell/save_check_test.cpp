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

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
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

} // namespace
