// The writes of a script that change a file where it is (OUTPUT's emptying, the one-operand APPEND, the
// two-operand APPEND's copy) wait, through tclrun as a user runs a script, for another program's lock of
// the file (taken here as a write in place takes it): the file keeps every byte and its time while the
// lock is held, is written once the lock goes, and stays as it was when the lock is not let go in time,
// the statement then refused as every write refused by a lock is: its reason in the print window, then
// the file error.
#include "tests/support/FileOracle.h"
#include "tests/support/InPlaceWrite.h"
#include "tests/support/Tclrun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tclrun_support::RunResult;
using tclrun_support::Tclrun;

// The file's modification time, to the nanosecond.
qint64 modified(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

QString waiting_for(const QString &path)
{
    return QStringLiteral("Waiting for another program to let go of %1 (at most 20 seconds)...\n").arg(path);
}

// One script per statement, each in a folder of its own beside f.txt ("old;") and src.txt ("src").
struct Run {
    const char *what;
    const char *statement; // its file is "/f.txt", the folder's f.txt
    QByteArray after;      // f.txt once the lock has gone
};
const Run RUNS[] = {
    {"OUTPUT", "OUTPUT \"/f.txt\"\nSAVE \"new\"", "new"},
    {"APPEND", "APPEND \"/f.txt\"\nSAVE \"new\"", "old;new"},
    {"APPEND onto", "APPEND \"/src.txt\", \"/f.txt\"", "old;src"},
};

struct Started {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Tclrun> run;
    QString file;
    qint64 time = 0; // f.txt's modification time before the run started
    int lock = -1;
};

// Every run started on its own f.txt, which this test holds by a writer's lock.
std::vector<Started> start_held()
{
    std::vector<Started> started;
    for (const Run &r : RUNS) {
        Started s;
        s.dir = std::make_unique<QTemporaryDir>();
        EXPECT_TRUE(s.dir->isValid());
        s.file = s.dir->filePath(QStringLiteral("f.txt"));
        writeFile(s.dir->filePath(QStringLiteral("src.txt")), "src");
        writeFile(s.file, "old;");
        s.time = modified(s.file);
        s.lock = hold_lock(s.file, F_WRLCK);
        s.run = std::make_unique<Tclrun>(*s.dir);
        s.run->start(QStringLiteral("DEFINE PATH \"%1\"\n%2\nPRINT \"on\"\nEND\n").arg(s.dir->path(), QLatin1String(r.statement)));
        started.push_back(std::move(s));
    }
    return started;
}

TEST(OutputLockTclrun, AWriteWhereTheFileIsWaitsUntilAnotherProgramLetsGoOfIt)
{
    std::vector<Started> started = start_held();
    ASSERT_EQ(started.size(), std::size(RUNS));
    // Each run has told that it waits; its file stays as it is until the lock goes.
    for (size_t i = 0; i < started.size(); ++i) {
        SCOPED_TRACE(RUNS[i].what);
        EXPECT_TRUE(started[i].run->waitForError(waiting_for(started[i].file), 30000)) << "the wait is not told";
    }
    for (size_t i = 0; i < started.size(); ++i) {
        SCOPED_TRACE(RUNS[i].what);
        EXPECT_EQ(readFile(started[i].file), "old;") << "changed while another program held it";
        EXPECT_EQ(modified(started[i].file), started[i].time);
        ::close(started[i].lock);
    }
    for (size_t i = 0; i < started.size(); ++i) {
        SCOPED_TRACE(RUNS[i].what);
        const RunResult r = started[i].run->finish();
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, "on");
        EXPECT_EQ(r.err.count(waiting_for(started[i].file)), 1) << r.err.toStdString();
        EXPECT_EQ(readFile(started[i].file), RUNS[i].after);
    }
}

TEST(OutputLockTclrun, ALockNotLetGoInTimeRefusesTheWriteWithItsReason)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<Started> started = start_held();
    ASSERT_EQ(started.size(), std::size(RUNS));
    const QString reason = QStringLiteral("another program is writing the file in place (it holds a writer's lock of the "
                                          "file) and has not finished within 20 seconds; this write has changed nothing");
    for (size_t i = 0; i < started.size(); ++i) {
        SCOPED_TRACE(RUNS[i].what);
        const RunResult r = started[i].run->finish();
        const QString statement = QString::fromLatin1(RUNS[i].statement).section(u' ', 0, 0);
        EXPECT_EQ(r.out, QStringLiteral("%1: cannot write %2: %3\n").arg(statement, started[i].file, reason));
        EXPECT_TRUE(r.err.contains(QStringLiteral("File IO error"))) << r.err.toStdString();
        EXPECT_EQ(readFile(started[i].file), "old;");
        EXPECT_EQ(modified(started[i].file), started[i].time);
        ::close(started[i].lock);
    }
    EXPECT_GE(clock.elapsed(), 20000) << "waited its bound";
}

} // namespace
