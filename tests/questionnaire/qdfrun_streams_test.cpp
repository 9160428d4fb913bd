// Where qdfrun's streams and results go when what they are written to gives way: a pages pipe or standard
// output whose reader stops early (the write error is told, the run's results are written all the same),
// a pages pipe that no program reads (refused at once, never waited for) or that a reader reads whole, and
// a home folder that is read-only (a kiosk account's), whose results are written in place as before.
#include "tests/support/AnotherUser.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

const QString QDFRUN = testpaths::binaryPath(QStringLiteral("/bin/qdfrun"));

// A questionnaire of many pages with long questions, so that what qdfrun writes about them (the pages
// shown, the pages file) passes what a pipe of the smallest size holds; one answer a page.
constexpr int PAGES = 20;
QByteArray many_pages()
{
    QByteArray q = "SAN ipod\n";
    for (int i = 1; i <= PAGES; ++i)
        q += "ASK1 \"@Q" + QByteArray::number(i) + "@" + QByteArray(300, 'w') + "\" 2 \"yes\" \"no\"\n";
    return q + "END\n";
}

class QdfrunStreams : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString home, temp;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        home = tmp.filePath(QStringLiteral("home"));
        temp = tmp.filePath(QStringLiteral("temp"));
        ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(temp));
        write_bytes(home + QStringLiteral("/q.qdf"), many_pages());
        write_bytes(home + QStringLiteral("/q.answers"), QByteArray("1\n").repeated(PAGES));
    }
    QStringList arguments(const QStringList &more = {}) const
    {
        return QStringList{QStringLiteral("--answers"), home + QStringLiteral("/q.answers"), QStringLiteral("--now"),
                           QStringLiteral("2024-04-03 09:05:07")} +
               more + QStringList{home + QStringLiteral("/q.qdf")};
    }
    void start(QProcess &p, const QStringList &args) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temp);
        p.setProcessEnvironment(env);
        p.start(QDFRUN, args);
        ASSERT_TRUE(p.waitForStarted(10000));
    }
    // The results of the run: the table with one row of answers, its workbook and the readable result.
    void expect_results() const
    {
        const QByteArray table = read_bytes(home + QStringLiteral("/output_default.txt"));
        EXPECT_TRUE(table.startsWith("START\tTIME\tDATE\tQ1\t")) << table.toStdString();
        EXPECT_TRUE(table.contains("\nUSER\t09:05:07\t03.04.24\tyes\t")) << table.toStdString();
        EXPECT_GT(QFileInfo(home + QStringLiteral("/output_default.xls")).size(), 0);
        EXPECT_EQ(read_bytes(home + QStringLiteral("/us_output.txt")), table);
    }
};

// A reader that stops after the first line, of a pages pipe and of standard output (a pipe as small as
// the system makes one, so that qdfrun must write on after the reader has gone): qdfrun tells the
// write error with the system's words and ends with status 73, where the signal used to end it without a
// word (status 141) before it had written the table, workbook and readable result; those are written.
TEST_F(QdfrunStreams, AReaderThatStopsEarlyIsToldAndTheResultsAreWritten)
{
    const QString pipe = tmp.filePath(QStringLiteral("lines"));
    struct Case {
        const char *what;
        bool pages; // the pipe is the pages file, else standard output
        QByteArray told;
    } const cases[] = {
        {"a pages pipe", true, "qdfrun: cannot write " + QFile::encodeName(pipe) + ": " + std::strerror(EPIPE) + "\n"},
        {"standard output", false, QByteArray("qdfrun: cannot write standard output: ") + std::strerror(EPIPE) + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(home + QStringLiteral("/output_default.txt"));
        QFile::remove(home + QStringLiteral("/us_output.txt"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // The reader is there before qdfrun starts; its pipe holds one page.
        const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
        QProcess p;
        if (!c.pages)
            p.setStandardOutputFile(pipe);
        start(p, arguments(c.pages ? QStringList{QStringLiteral("--pages"), pipe} : QStringList{}));
        QByteArray got;
        while (!got.contains('\n')) {
            struct pollfd wait {reader, POLLIN, 0};
            ASSERT_GT(::poll(&wait, 1, 60000), 0) << "no first line";
            char buffer[512];
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            ASSERT_TRUE(n > 0 || (n < 0 && errno == EAGAIN)) << std::strerror(errno);
            if (n > 0)
                got.append(buffer, qsizetype(n));
        }
        ::close(reader);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "not ended by a signal";
        EXPECT_EQ(p.exitCode(), 73);
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(err.endsWith(c.told)) << err.toStdString();
        expect_results();
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(pipe).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe stays";
        ASSERT_TRUE(QFile::remove(pipe));
    }
}

// A pages pipe that no program has open for reading is refused at once (status 73, with why) instead of
// holding qdfrun in its open for ever; one whose reader is there gets every line, the run ending with 0.
TEST_F(QdfrunStreams, APagesPipeIsWrittenOnlyWithAReader)
{
    const QString pipe = tmp.filePath(QStringLiteral("pages"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    {
        QProcess p;
        start(p, arguments({QStringLiteral("--pages"), pipe}));
        ASSERT_TRUE(p.waitForFinished(60000)) << "qdfrun waits for a reader";
        EXPECT_EQ(p.exitCode(), 73);
        EXPECT_EQ(p.readAllStandardError(), "qdfrun: cannot write " + QFile::encodeName(pipe) + ": no program is reading the pipe\n");
    }
    {
        // A reader with room for every line: qdfrun ends without waiting for it to read.
        const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 1 << 20), 0);
        QProcess p;
        start(p, arguments({QStringLiteral("--pages"), pipe}));
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        QByteArray got;
        char buffer[65536];
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
            got.append(buffer, qsizetype(n));
        ::close(reader);
        EXPECT_TRUE(got.startsWith("{") && got.left(got.indexOf('\n')).contains("\"window\"")) << got.left(200).toStdString();
        EXPECT_EQ(got.count("\"page\":\"choice\""), PAGES) << "every page";
        EXPECT_TRUE(got.endsWith("\n"));
        expect_results();
    }
}

// A questionnaire station whose account's home is read-only (mode 555, the questionnaire's home as well):
// the files of the run before are the account's own, and the next run writes its results over them in
// place, keeping the copy it needs while it writes in the temporary folder (its home holds none), and
// leaves no copy behind. Another user who makes the folder of that name in the temporary folder first
// does not stop the station: the run after keeps its copies in a fresh folder of its own.
TEST_F(QdfrunStreams, AReadOnlyHomeStillGetsTheResultsOfEachRun)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "running as another user needs root";
    ASSERT_FALSE(another_user::reachable_program_folder().isEmpty());
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 01777), 0);
    write_bytes(home + QStringLiteral("/q.qdf"), "SAN ipod\nASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
    const auto run = [&](const QByteArray &answer) {
        write_bytes(home + QStringLiteral("/q.answers"), answer + "\n");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temp);
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        p.setProcessEnvironment(env);
        const QStringList launcher = another_user::setpriv();
        p.start(launcher.first(), launcher.mid(1) +
                                      QStringList{another_user::reachable_program_folder() + QStringLiteral("/qdfrun"),
                                                  QStringLiteral("--answers"), home + QStringLiteral("/q.answers"),
                                                  QStringLiteral("--now"), QStringLiteral("2024-04-03 09:05:07"),
                                                  home + QStringLiteral("/q.qdf")});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    // The first run, while the home is writable, makes the files; then the home is made read-only, as a
    // home the account has never written to (without the state folder the first run made there).
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), another_user::NOBODY, another_user::NOBODY), 0);
    run("1");
    ASSERT_TRUE(QDir(home + QStringLiteral("/.local")).removeRecursively());
    const QStringList made = QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    ASSERT_TRUE(made.contains(QStringLiteral("output_default.txt"))) << made.join(' ').toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0555), 0);
    run("2");
    const QByteArray table = read_bytes(home + QStringLiteral("/output_default.txt"));
    EXPECT_TRUE(table.contains("\nUSER\t09:05:07\t03.04.24\tno\t")) << table.toStdString();
    EXPECT_EQ(read_bytes(home + QStringLiteral("/us_output.txt")), table);
    EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), made);
    const QString copies = temp + QStringLiteral("/kolvenrast-unfinished-%1").arg(another_user::NOBODY);
    EXPECT_TRUE(QFileInfo(copies).isDir()) << "the copies were kept in the temporary folder";
    EXPECT_EQ(QDir(copies).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    // The folder of that name made by another user (root) before the next run.
    ASSERT_TRUE(QDir(copies).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(copies));
    run("1");
    const QByteArray next = read_bytes(home + QStringLiteral("/output_default.txt"));
    EXPECT_NE(next, table) << "the run's results were written";
    EXPECT_TRUE(next.contains("\nUSER\t09:05:07\t03.04.24\tyes\t")) << next.toStdString();
    EXPECT_EQ(read_bytes(home + QStringLiteral("/us_output.txt")), next);
    EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), made);
    const QStringList fresh = QDir(temp).entryList({QStringLiteral("kolvenrast-unfinished-%1-*").arg(another_user::NOBODY)},
                                                   QDir::Dirs | QDir::Hidden);
    ASSERT_EQ(fresh.size(), 1) << "a folder of the station's own";
    EXPECT_EQ(QDir(temp + QLatin1Char('/') + fresh.first()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_EQ(QDir(copies).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
        << "nothing in the other user's";
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0755), 0);
}

} // namespace
