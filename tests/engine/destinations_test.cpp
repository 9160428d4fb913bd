// What a script's writers do with destinations that are not a plain new file, through tclrun as a user
// runs it: two runs writing one file at once, a device node and a pipe (made in the test's own folder),
// a symbolic link and a hard link on a full disk, names at the folder's length limit, and the reason a
// converter gives when the disk fills.
#include "tests/support/AnotherUser.h"
#include "tests/support/DeviceNode.h"
#include "tests/support/InPlaceWrite.h"
#include "tests/support/Tclrun.h"
#include "tests/support/TmpfsMount.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using tclrun_support::RunResult;
using tclrun_support::Tclrun;

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write_all(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

mode_t kind_of(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// A definition file of one channel (LOAD DEF before SAVE DEF), a CNT file of one electrode and four
// samples (for CNT2ZDD), and a stereo WAV file of two frames (RWAV before WWAV).
const QByteArray DEF = "SA\rV: 0210-32-02\rR: $0300\rC01 ECG    mV   $01 $01 $02 $00 $05 $00 $0001 $0800 $0003 $0000\rSE\r";

QByteArray cnt_file()
{
    QByteArray cnt(900 + 75, '\0');
    auto *p = reinterpret_cast<uint8_t *>(cnt.data());
    const auto le16 = [](uint8_t *at, uint16_t v) { at[0] = uint8_t(v), at[1] = uint8_t(v >> 8); };
    const auto le32 = [](uint8_t *at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            at[i] = uint8_t(v >> (8 * i));
    };
    le16(p + 370, 1);   // channels
    le16(p + 376, 100); // rate
    le32(p + 864, 4);   // samples
    p[900] = 'X';
    const float sensitivity = 204.8f, calib = 1.0f;
    std::memcpy(p + 900 + 59, &sensitivity, 4);
    std::memcpy(p + 900 + 71, &calib, 4);
    cnt.append(QByteArray(8, '\x01'));
    le32(reinterpret_cast<uint8_t *>(cnt.data()) + 886, uint32_t(cnt.size()));
    return cnt;
}

QByteArray wav_file()
{
    QByteArray w;
    const auto le16 = [&w](uint16_t v) { w.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto le32 = [&w](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            w.append(char(v >> (8 * i)));
    };
    w += "RIFF";
    le32(36 + 8);
    w += "WAVEfmt ";
    le32(16);
    le16(1);
    le16(2);
    le32(8000);
    le32(8000 * 4);
    le16(4);
    le16(16);
    w += "data";
    le32(8);
    for (const uint16_t s : {1, 2, 3, 4})
        le16(s);
    return w;
}

class Destinations : public ::testing::Test {
protected:
    QTemporaryDir tmp;

    QString at(const QString &name) const { return tmp.filePath(name); }
    QString at(const char *name) const { return at(QString::fromUtf8(name)); }
    // The folder's files other than the script itself, work files included.
    QStringList files() const
    {
        QStringList all = QDir(tmp.path()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
        all.removeAll(QStringLiteral("run.tcl"));
        return all;
    }
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        write_all(at("a.def"), DEF);
        write_all(at("in.cnt"), cnt_file());
        write_all(at("in.wav"), wav_file());
        write_all(at("source.txt"), "a source of a few bytes\n");
    }
    // The script with the folder (or base) as the base of the path rule ("/x" is the folder's x).
    RunResult run(const QString &script, const QString &base = QString())
    {
        return run_as_written(QStringLiteral("DEFINE PATH \"%1\"\n").arg(base.isEmpty() ? tmp.path() : base) + script);
    }
    // The script with every name as written.
    RunResult run_as_written(const QString &script)
    {
        Tclrun t(tmp);
        return t.run(script);
    }
};

// One writer of each kind that a script has, with %2 for its destination's name. Each writes a few
// bytes at most; the recording statements read their source from the folder.
struct Writer {
    const char *what;
    const char *script;
};
const Writer WRITERS[] = {
    {"STORE", "SET ALEN a1, 3\nSTORE \"/%2\", 65536*1+2\n"},
    {"AEXPORT", "SET ALEN a1, 3\nAEXPORT \"/%2\", 1\n"},
    {"FCOPY", "FCOPY \"/source.txt\", \"/%2\"\n"},
    {"XLSW", "XLSC 1\nXLSS 1, 1 = \"x\"\nXLSW \"/%2\"\n"},
    {"OUTPUT", "OUTPUT \"/%2\"\nSAVE \"a line\"\nCLOSE OUTPUT\n"},
    {"APPEND", "APPEND \"/source.txt\", \"/%2\"\n"},
    {"TEST 5", "TEST 5, \"\", \"/source.txt\", \"/%2\", 2\n"},
    {"WWAV", "RWAV \"/in.wav\", 1, 2\nWWAV \"/%2\", 1, 2\n"},
    {"SAVE DEF", "LOAD DEF \"/a.def\"\nSAVE DEF \"/%2\"\n"},
    {"NZDDF", "NZDDF \"/%2\", 100, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\"\n"},
    {"ZIPN", "ZIPN \"/%2\"\nZIPA \"/source.txt\", \"s.txt\"\nZIPC\n"},
    {"CNT2ZDD", "CNT2ZDD \"/in.cnt\", \"/%2\"\n"},
    {"ZDD2EDF", "NZDDF \"/r.zdd\", 100, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\"\nZDD2EDF \"/r.zdd\", \"/%2\"\n"},
};

QString script_for(const Writer &w, const QString &name)
{
    return QString::fromUtf8(w.script).replace(QStringLiteral("%2"), name) + QStringLiteral("PRINT \"end\"\nEND\n");
}

// Two runs that each write one file and read it back, over and over: every read finds a whole file,
// the one or the other run's, never an empty or a cut one (a reader that finds too few lines fails the
// run with an index error, an empty store with a file error).
TEST_F(Destinations, TwoRunsWritingOneFileReadOnlyWholeFiles)
{
    const QString script = QStringLiteral(
        "SET ALEN a1, 1000\nFOR b1 1 1000 1\na1[b1] = b1\nNEXT\n"
        "FOR b2 1 30 1\n"
        "AEXPORT \"/shared.txt\", 1\nAIMPORT \"/shared.txt\", 2, 1\n"
        "IF a2[1000] != 1000\nTHEN PRINT \"cut export\\n\"\nENDIF\n"
        "STORE \"/shared.plist\", 65536*1+2\nRESTORE \"/shared.plist\", 65536*3+2\n"
        "IF a3[1000] != 1000\nTHEN PRINT \"cut store\\n\"\nENDIF\n"
        "NEXT\nPRINT \"whole\"\nEND\n");
    QTemporaryDir other;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Tclrun first(tmp), second(other);
        const QString base = QStringLiteral("DEFINE PATH \"%1\"\n").arg(tmp.path());
        first.start(base + script);
        second.start(base + script);
        const RunResult a = first.finish(), b = second.finish();
        EXPECT_EQ(a.status, 0) << a.err.toStdString();
        EXPECT_EQ(b.status, 0) << b.err.toStdString();
        EXPECT_EQ(a.out, "whole");
        EXPECT_EQ(b.out, "whole");
    }
    EXPECT_EQ(files(), (QStringList{"a.def", "in.cnt", "in.wav", "shared.plist", "shared.txt", "source.txt"}))
        << "no work file stays behind";
}

// A device node is written where it is and stays a device; the writers that build a file of their own
// beside the destination (archives, converters) refuse it with the reason and leave it alone.
TEST_F(Destinations, ADeviceNodeIsWrittenInPlaceOrRefusedNeverReplaced)
{
    const QString node = at("null");
    const DeviceNode null(node, DeviceNode::Null);
    if (!null.made())
        GTEST_SKIP() << null.why();
    for (const Writer &w : WRITERS) {
        SCOPED_TRACE(w.what);
        const RunResult r = run(script_for(w, QStringLiteral("null")));
        EXPECT_EQ(kind_of(node), mode_t(S_IFCHR)) << "the device node stays";
        const QString what = QString::fromUtf8(w.what);
        if (what == "ZIPN") {
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(r.out.startsWith(QStringLiteral("ZIPN: cannot create the archive ") + node +
                                         QStringLiteral(": it is a device, not a file\n")))
                << r.out.toStdString();
        } else if (what == "CNT2ZDD" || what == "ZDD2EDF") {
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(r.out.contains(QStringLiteral(" not converted to ") + node)) << r.out.toStdString();
            EXPECT_TRUE(r.out.contains(QStringLiteral("it is a device, not a file\n"))) << r.out.toStdString();
        } else if (what != "NZDDF") {
            // A new recording is read back once written: a device gives nothing back, which may fail it.
            EXPECT_EQ(r.status, 0) << r.err.toStdString();
            EXPECT_EQ(r.out, "end");
        }
    }
    EXPECT_EQ(files(), (QStringList{"a.def", "in.cnt", "in.wav", "null", "r.zdd", "source.txt"}));
}

// A pipe that no program reads: every writer fails at once with a clear reason or its file error,
// instead of waiting for a reader for ever; the pipe stays.
TEST_F(Destinations, APipeNobodyReadsFailsAtOnce)
{
    const QString fifo = at("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0) << std::strerror(errno);
    for (const Writer &w : WRITERS) {
        SCOPED_TRACE(w.what);
        QElapsedTimer clock;
        clock.start();
        const RunResult r = run(script_for(w, QStringLiteral("pipe")));
        EXPECT_LT(clock.elapsed(), 30000);
        EXPECT_EQ(kind_of(fifo), mode_t(S_IFIFO)) << "the pipe stays";
        EXPECT_NE(r.status, -1) << "the run ended";
        const QString what = QString::fromUtf8(w.what);
        if (what == "STORE" || what == "XLSW" || what == "TEST 5")
            EXPECT_EQ(r.out, what.left(what.indexOf(' ') < 0 ? what.size() : what.indexOf(' ')) +
                                 QStringLiteral(": cannot write ") + fifo +
                                 QStringLiteral(": no program is reading the pipe\nend"));
        else if (what == "WWAV")
            EXPECT_EQ(r.out, QStringLiteral("WWAV: cannot write ") + fifo + QStringLiteral(": no program is reading the pipe\n"));
        else if (what == "ZIPN")
            EXPECT_TRUE(r.out.startsWith(QStringLiteral("ZIPN: cannot create the archive ") + fifo +
                                         QStringLiteral(": it is a pipe, not a file\n")))
                << r.out.toStdString();
        else if (what == "CNT2ZDD" || what == "ZDD2EDF")
            EXPECT_TRUE(r.out.contains(QStringLiteral("it is a pipe, not a file\n"))) << r.out.toStdString();
        else
            EXPECT_TRUE(r.err.contains("File IO error") || r.err.contains("Parameter error")) << r.err.toStdString();
    }
}

// A pipe that a program reads gets every byte, many more than the pipe holds at once: once open, the
// writer waits for its reader.
TEST_F(Destinations, APipeWithAReaderGetsEverything)
{
    const QString fifo = at("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0) << std::strerror(errno);
    // The reader holds the pipe open from before the run starts and counts lines until it has them all.
    const QString reader_code = QStringLiteral("import os, sys\nfd = os.open(sys.argv[1], os.O_RDWR)\n"
                                               "print('ready', flush=True)\nn = 0\n"
                                               "while n < 40000:\n    n += os.read(fd, 65536).count(b'\\n')\n"
                                               "print(n, flush=True)\n");
    for (const char *script : {"SET ALEN a1, 40000\nAEXPORT \"/pipe\", 1\nEND\n",
                               "OUTPUT \"/pipe\"\nFOR b1 1 40000 1\nSAVE b1, \"\\n\"\nNEXT\nEND\n",
                               "SET ALEN a1, 40000\nAEXPORT \"/lines.txt\", 1\nFCOPY \"/lines.txt\", \"/pipe\"\nEND\n"}) {
        SCOPED_TRACE(script);
        QProcess reader;
        reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), reader_code, fifo});
        ASSERT_TRUE(reader.waitForReadyRead(30000));
        EXPECT_EQ(reader.readLine().trimmed(), "ready");
        const RunResult r = run(QString::fromUtf8(script));
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        if (!reader.waitForFinished(30000))
            reader.kill();
        EXPECT_EQ(reader.readAllStandardOutput().trimmed(), "40000");
        reader.waitForFinished(5000);
    }
}

// A reader that leaves the pipe half-way ends the write with the statement's file error; the run itself
// is not ended by the broken pipe.
TEST_F(Destinations, AReaderThatLeavesFailsTheWriteNotTheProgram)
{
    const QString fifo = at("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0) << std::strerror(errno);
    // Open before the run (without waiting for a writer), gone after the first bytes.
    const QString reader_code = QStringLiteral("import os, sys, time\nfd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)\n"
                                               "print('ready', flush=True)\n"
                                               "while True:\n"
                                               "    try:\n        b = os.read(fd, 4096)\n"
                                               "    except BlockingIOError:\n        b = b''\n"
                                               "    if b:\n        break\n"
                                               "    time.sleep(0.01)\n"
                                               "os.close(fd)\n");
    for (const char *script : {"SET ALEN a1, 100000\nAEXPORT \"/pipe\", 1\nEND\n",
                               "SET ALEN a1, 100000\nSTORE \"/pipe\", 65536*1+2\nPRINT \"on\"\nEND\n"}) {
        SCOPED_TRACE(script);
        QProcess reader;
        reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), reader_code, fifo});
        ASSERT_TRUE(reader.waitForReadyRead(30000));
        const RunResult r = run(QString::fromUtf8(script));
        EXPECT_TRUE(reader.waitForFinished(30000));
        EXPECT_NE(r.status, -1) << "the run ended by itself";
        if (QByteArray(script).contains("STORE"))
            EXPECT_EQ(r.out, QStringLiteral("STORE: cannot write ") + fifo + QStringLiteral(": ") +
                                 QString::fromLocal8Bit(std::strerror(EPIPE)) + QStringLiteral("\non"));
        else
            EXPECT_TRUE(r.err.contains("File IO error") || r.err.contains("Parameter error")) << r.err.toStdString();
    }
}

// tclrun's standard output read by a program that stops early (tclrun ... | head -c 10) while the script
// prints a megabyte: tclrun tells it on standard error and ends with status 73, where it used to end with 0
// as though everything printed had been read; the files the script writes after it are written whole.
TEST_F(Destinations, TclrunIntoAClosedPipeTellsItAndWritesItsFiles)
{
    QFile script(at("print.tcl"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("DEFINE PATH \"%1\"\nFOR b1 1 20000 1\n"
                                "PRINT \"a line of the run that is fifty characters long..\\n\"\nNEXT\n"
                                "SET ALEN a1, 3\nAEXPORT \"/after.txt\", 1\nPRINT \"end\"\nEND\n")
                     .arg(tmp.path())
                     .toUtf8());
    script.close();
    QProcess shell;
    shell.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$1\" | head -c 10 >/dev/null; "
                                                                                   "echo \"status ${PIPESTATUS[0]}\""),
                                              tclrun_support::tclrun_path, script.fileName()});
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.readAllStandardOutput(), "status 73\n");
    const QByteArray err = shell.readAllStandardError();
    EXPECT_TRUE(err.endsWith(QByteArray("tclrun: cannot write standard output: ") + std::strerror(EPIPE) + "\n"))
        << err.toStdString();
    EXPECT_EQ(read_all(at("after.txt")), "0.0000\r\n0.0000\r\n0.0000\r\n");
}

// A symbolic link and a file with a second name, on a disk that is full: the failed writes leave the old
// content under every name; once there is room the link's target is replaced and the link stays, and
// the name written gets the new file while the other name keeps the old one.
TEST_F(Destinations, LinksOnAFullDiskKeepTheirOldContent)
{
    TmpfsMount disk;
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const auto on = [&disk](const char *name) { return disk.filePath(QString::fromUtf8(name)); };
    const QByteArray old = "the content of an earlier run";
    write_all(on("target.txt"), old);
    ASSERT_TRUE(QFile::link(QStringLiteral("target.txt"), on("link.txt"))); // relative, as users make them
    write_all(on("hard.plist"), old);
    ASSERT_EQ(::link(QFile::encodeName(on("hard.plist")).constData(), QFile::encodeName(on("second.plist")).constData()), 0);
    write_all(on("zip-target.zip"), old);
    ASSERT_TRUE(QFile::link(on("zip-target.zip"), on("link.zip")));
    write_all(on("source.txt"), QByteArray(20000, 's'));
    const QString script = QStringLiteral("SET ALEN a1, 3000\nAEXPORT \"/link.txt\", 1\nPRINT \"exported\"\nEND\n");
    const QString store = QStringLiteral("SET ALEN a1, 3000\nSTORE \"/hard.plist\", 65536*1+2\n"
                                         "ZIPN \"/link.zip\"\nZIPA \"/source.txt\", \"s.txt\"\nZIPC\nEND\n");
    const QStringList names{".filler", "hard.plist", "link.txt", "link.zip", "second.plist", "source.txt", "target.txt", "zip-target.zip"};

    ASSERT_TRUE(disk.fill());
    RunResult r = run(script, disk.path());
    EXPECT_TRUE(r.err.contains("error")) << r.err.toStdString();
    EXPECT_NE(r.out, "exported");
    r = run(store, disk.path());
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("STORE: cannot write ") + on("hard.plist") + QStringLiteral(": ") + full))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("ZIPC: the archive ") + on("zip-target.zip") + QStringLiteral(" was not written: ")))
        << r.out.toStdString();
    for (const char *name : {"target.txt", "hard.plist", "second.plist", "zip-target.zip"})
        EXPECT_EQ(read_all(on(name)), old) << name;
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name), names);

    ASSERT_TRUE(QFile::remove(on(".filler")));
    r = run(script, disk.path());
    EXPECT_EQ(r.out, "exported") << r.err.toStdString();
    r = run(store, disk.path());
    EXPECT_EQ(r.out, "") << r.err.toStdString();
    EXPECT_EQ(kind_of(on("link.txt")), mode_t(S_IFLNK));
    EXPECT_EQ(kind_of(on("link.zip")), mode_t(S_IFLNK));
    EXPECT_TRUE(read_all(on("target.txt")).startsWith("0.0000\r\n0.0000\r\n"));
    EXPECT_TRUE(read_all(on("zip-target.zip")).startsWith("PK"));
    EXPECT_TRUE(read_all(on("hard.plist")).startsWith("<?xml"));
    EXPECT_EQ(read_all(on("second.plist")), old) << "the other name keeps the old file";
    QStringList now = names;
    now.removeAll(QStringLiteral(".filler"));
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name), now);
}

// The converters on a full disk give the system's reason, and the file at the destination stays.
TEST_F(Destinations, ConvertersOnAFullDiskSayWhy)
{
    TmpfsMount disk;
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    ASSERT_EQ(run(QStringLiteral("NZDDF \"/r.zdd\", 100, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\"\n"
                                 "SET ALEN a1, 4000\nSZDDCHN 1, 1, 0, 4000\nEND\n"))
                  .status,
              0);
    const QString edf = disk.filePath(QStringLiteral("out.edf")), zdd = disk.filePath(QStringLiteral("out.zdd"));
    write_all(edf, "an earlier export");
    write_all(zdd, "an earlier import");
    ASSERT_TRUE(disk.fill());
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const RunResult r = run_as_written(QStringLiteral("ZDD2EDF \"%1\", \"%2\"\nCNT2ZDD \"%3\", \"%4\"\nEND\n")
                                           .arg(at("r.zdd"), edf, at("in.cnt"), zdd));
    EXPECT_EQ(r.out, QStringLiteral("ZDD2EDF: %1 not converted to %2: the EDF file cannot be written: %3\n"
                                    "CNT2ZDD: %4 not converted to %5: the recording cannot be written: %3\n")
                         .arg(at("r.zdd"), edf, full, at("in.cnt"), zdd));
    EXPECT_EQ(read_all(edf), "an earlier export");
    EXPECT_EQ(read_all(zdd), "an earlier import");
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name),
              (QStringList{".filler", "out.edf", "out.zdd"}));
}

// Names up to the longest the folder takes (255 bytes here, in one- and two-byte characters): every
// writer writes them, its work file's name cut to fit.
TEST_F(Destinations, NamesAtTheLengthLimitAreWritten)
{
    const long limit = ::pathconf(QFile::encodeName(tmp.path()).constData(), _PC_NAME_MAX);
    ASSERT_GE(limit, 255);
    for (const int length : {238, 247, 255}) {
        for (const char *fill : {"x", "\xC3\xA9"}) {
            SCOPED_TRACE(testing::Message() << length << " bytes of " << fill);
            QString script;
            QStringList names;
            for (size_t i = 0; i < std::size(WRITERS); ++i) {
                QByteArray name = "w" + QByteArray::number(qulonglong(i)) + "-";
                while (name.size() + qsizetype(std::strlen(fill)) <= length)
                    name += fill;
                name += QByteArray(length - name.size(), 'y');
                ASSERT_EQ(name.size(), length);
                names << QString::fromUtf8(name);
                if (QByteArray(WRITERS[i].what) == "APPEND")
                    write_all(at(names.last()), "appended to: ");
                script += script_for(WRITERS[i], names.last()).chopped(4); // without its END
            }
            const RunResult r = run(script + QStringLiteral("END\n"));
            EXPECT_EQ(r.status, 0) << r.err.toStdString();
            EXPECT_EQ(r.out, QString(QStringLiteral("end")).repeated(qsizetype(std::size(WRITERS))));
            for (const QString &name : names) {
                EXPECT_TRUE(QFileInfo(at(name)).isFile()) << name.left(3).toStdString();
                EXPECT_GT(QFileInfo(at(name)).size(), 0) << name.left(3).toStdString();
            }
            EXPECT_TRUE(files().filter(QStringLiteral(".part")).isEmpty()) << files().join(' ').toStdString();
            for (const QString &name : names)
                QFile::remove(at(name));
            QFile::remove(at("r.zdd"));
        }
    }
}

// The user nobody, as whom a run is started with setpriv to meet folders of another user.
constexpr uid_t NOBODY = another_user::NOBODY;

// A folder of root's (mode 755) in base holding f.txt of the user nobody (mode 644) with the given
// content: nobody may write the file but make no file beside it.
QString locked_file(const QString &base, const QByteArray &content)
{
    const QString folder = base + QStringLiteral("/locked");
    const QString file = folder + QStringLiteral("/f.txt");
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    write_all(file, content);
    EXPECT_EQ(::chown(QFile::encodeName(file).constData(), NOBODY, NOBODY), 0);
    EXPECT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    return file;
}

ino_t inode_of(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

class AsAnotherUser : public Destinations {
protected:
    void SetUp() override
    {
        Destinations::SetUp();
        if (::getuid() != 0)
            GTEST_SKIP() << "running as another user needs root";
        // nobody reaches the scripts, the sources and the programs (a copy of them: the build may lie
        // where nobody may go); the run's home is a folder of nobody's own.
        ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
        ASSERT_TRUE(QDir().mkpath(at("home")));
        ASSERT_EQ(::chown(QFile::encodeName(at("home")).constData(), NOBODY, NOBODY), 0);
        ASSERT_FALSE(another_user::reachable_program_folder().isEmpty());
    }
    // tclrun as nobody on the script (with base as its path), not yet waited for.
    void start_as_nobody(Tclrun &t, const QString &script, const QString &base)
    {
        start_as(t, another_user::setpriv(), script, base);
    }
    // The same as the user the launcher makes (another_user::setpriv), with nobody's home all the same
    // (unless environment changes it).
    void start_as(Tclrun &t, const QStringList &launcher, const QString &script, const QString &base)
    {
        t.setProgram(another_user::reachable_program_folder() + QStringLiteral("/tclrun"));
        t.setLauncher(launcher);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), at("home"));
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        if (environment)
            environment(env);
        t.start(QStringLiteral("DEFINE PATH \"%1\"\n").arg(base) + script, env);
    }
    // Changes to the environment of the runs started from now on.
    std::function<void(QProcessEnvironment &)> environment;
    RunResult run_as_nobody(const QString &script, const QString &base)
    {
        Tclrun t(tmp);
        start_as_nobody(t, script, base);
        return t.finish();
    }
    RunResult run_as(const QStringList &launcher, const QString &script, const QString &base)
    {
        Tclrun t(tmp);
        start_as(t, launcher, script, base);
        return t.finish();
    }
    // The script started as nobody and held (SIGSTOP) at its first write into folder; false when the run
    // had ended by then (no work file of it left in folder).
    bool held_at_first_write(Tclrun &t, const QString &script, const QString &base, const QString &folder)
    {
        const int watch = ::inotify_init1(IN_CLOEXEC);
        EXPECT_GE(watch, 0);
        EXPECT_GE(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_MODIFY), 0);
        start_as_nobody(t, script, base);
        alignas(struct inotify_event) char events[4096];
        const ssize_t n = ::read(watch, events, sizeof events);
        ::close(watch);
        EXPECT_GT(n, 0);
        ::kill(pid_t(t.processId()), SIGSTOP);
        return !QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty();
    }
};

// A file of the user's own in a folder of another user: the writers that replace a whole file write it
// where it is, as OUTPUT and APPEND do, with the same bytes they give a file in a folder of the user's
// own; the file stays the same file with its owner and permissions, and nothing is left beside it.
TEST_F(AsAnotherUser, AFileTheUserMayWriteInAFolderTheyMayNotIsWritten)
{
    const QByteArray old = QByteArray("an earlier run's content, longer than some of the new ones\n").repeated(50);
    const QString file = locked_file(tmp.path(), old);
    ASSERT_TRUE(QDir().mkpath(at("free")));
    ASSERT_EQ(::chown(QFile::encodeName(at("free")).constData(), NOBODY, NOBODY), 0);
    const ino_t inode = inode_of(file);
    for (const Writer &w : WRITERS) {
        const QByteArray what(w.what);
        if (what != "STORE" && what != "AEXPORT" && what != "FCOPY" && what != "XLSW" && what != "OUTPUT" && what != "APPEND")
            continue;
        SCOPED_TRACE(w.what);
        write_all(file, old);
        write_all(at("free/f.txt"), old);
        ASSERT_EQ(::chown(QFile::encodeName(at("free/f.txt")).constData(), NOBODY, NOBODY), 0);
        const RunResult locked = run_as_nobody(script_for(w, QStringLiteral("locked/f.txt")), tmp.path());
        EXPECT_EQ(locked.status, 0) << locked.err.toStdString();
        EXPECT_EQ(locked.out, "end");
        const RunResult free = run_as_nobody(script_for(w, QStringLiteral("free/f.txt")), tmp.path());
        EXPECT_EQ(free.out, "end");
        const QByteArray written = read_all(file);
        EXPECT_NE(written, old);
        EXPECT_EQ(written, read_all(at("free/f.txt")));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_ino, inode);
        EXPECT_EQ(st.st_uid, NOBODY);
        EXPECT_EQ(st.st_mode & 07777, mode_t(0644));
        EXPECT_EQ(QDir(at("locked")).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"f.txt"});
    }
    // A file that does not exist yet needs the folder, which still refuses it.
    const RunResult r = run_as_nobody(script_for(WRITERS[0], QStringLiteral("locked/new.txt")), tmp.path());
    EXPECT_EQ(r.out, QStringLiteral("STORE: cannot write ") + at("locked/new.txt") + QStringLiteral(": ") +
                         QString::fromLocal8Bit(std::strerror(EACCES)) + QStringLiteral("\nend"));
}

struct Owned {
    uid_t uid;
    mode_t mode;
};

Owned owner_of(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? Owned{st.st_uid, st.st_mode & 07777} : Owned{0, 0};
}

// The run's home holds its sources too (root's, readable by all), so that a base of home reaches both.
void put_sources_in(const QString &from, const QString &home)
{
    for (const char *name : {"a.def", "in.cnt", "in.wav", "source.txt"})
        ASSERT_TRUE(QFile::copy(from + QLatin1Char('/') + QLatin1String(name), home + QLatin1Char('/') + QLatin1String(name)));
}

// Sets a file's owner and permissions as root.
void own(const QString &path, uid_t uid, mode_t mode)
{
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, uid), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << std::strerror(errno);
}

// nobody's home with its state folder, whose kept folder has the given mode, and a temporary folder of the
// sticky kind (root's); the state folder's path.
QString nobodys_home(const QString &home, const QString &temp, mode_t kept_mode)
{
    const QString state = home + QStringLiteral("/.local/state/kolvenrast");
    EXPECT_TRUE(QDir().mkpath(state + QStringLiteral("/unfinished")));
    EXPECT_TRUE(QDir().mkpath(temp));
    for (const char *part : {"", "/.local", "/.local/state", "/.local/state/kolvenrast"})
        own(home + QLatin1String(part), NOBODY, 0755);
    own(state + QStringLiteral("/unfinished"), NOBODY, kept_mode);
    own(temp, 0, 01777);
    return state;
}

// A file the user may not write is never replaced by any writer, in a folder the user may write: the
// user's own file made read-only, the same reached through a symbolic link, and another user's file.
// Each writer tells it (its told line with the system's reason, or its file error) and the file keeps
// every byte, its owner and its permissions; nothing is left beside it.
TEST_F(AsAnotherUser, AFileTheUserMayNotWriteIsNeverReplaced)
{
    put_sources_in(tmp.path(), at("home"));
    const QString p = at("home/p");
    ASSERT_TRUE(QDir().mkpath(p));
    own(p, NOBODY, 0755);
    const QByteArray old = QByteArray("a file of an earlier run that must stay as it is\n").repeated(40);
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
    struct Case {
        const char *name;   // written by the script
        const char *file;   // the file that must stay
        uid_t uid;
        mode_t mode;
    };
    const Case cases[] = {
        {"mine.txt", "mine.txt", NOBODY, 0444},
        {"link.txt", "mine.txt", NOBODY, 0444},
        {"theirs.txt", "theirs.txt", 0, 0644},
    };
    ASSERT_TRUE(QFile::link(QStringLiteral("mine.txt"), p + QStringLiteral("/link.txt")));
    for (const char *name : {"mine.txt", "theirs.txt"})
        write_all(p + QLatin1Char('/') + QLatin1String(name), old);
    for (const Writer &w : WRITERS) {
        const QString what = QString::fromUtf8(w.what);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(w.what) + " of " + c.name);
            const QString file = p + QLatin1Char('/') + QLatin1String(c.file);
            (void)::chmod(QFile::encodeName(file).constData(), 0644);
            write_all(file, old);
            own(file, c.uid, c.mode);
            const RunResult r = run_as_nobody(script_for(w, QStringLiteral("p/") + QLatin1String(c.name)), at("home"));
            EXPECT_NE(r.status, -1);
            // Each names the file as the script wrote it.
            const QString named = p + QLatin1Char('/') + QLatin1String(c.name);
            const QString told = what.section(u' ', 0, 0) + QStringLiteral(": cannot write ") + named +
                                 QStringLiteral(": ") + denied + QStringLiteral("\n");
            if (what == "STORE" || what == "XLSW" || what == "TEST 5")
                EXPECT_EQ(r.out, told + QStringLiteral("end"));
            else if (what == "WWAV")
                EXPECT_EQ(r.out, told) << r.err.toStdString();
            else if (what == "ZIPN")
                EXPECT_TRUE(r.out.startsWith(QStringLiteral("ZIPN: cannot create the archive ") + named + QStringLiteral(": ") +
                                             denied + QLatin1Char('\n')))
                    << r.out.toStdString();
            else if (what == "CNT2ZDD" || what == "ZDD2EDF")
                EXPECT_TRUE(r.out.contains(QStringLiteral(" not converted to ")) && r.out.contains(denied + QLatin1Char('\n')))
                    << r.out.toStdString();
            else
                EXPECT_TRUE(r.err.contains("File IO error") || r.err.contains("Parameter error"))
                    << r.out.toStdString() << r.err.toStdString();
            EXPECT_EQ(read_all(file), old);
            const Owned now = owner_of(file);
            EXPECT_EQ(now.uid, c.uid);
            EXPECT_EQ(now.mode, c.mode);
            EXPECT_EQ(kind_of(p + QStringLiteral("/link.txt")), mode_t(S_IFLNK));
            EXPECT_EQ(QDir(p).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                      (QStringList{"link.txt", "mine.txt", "theirs.txt"}));
        }
    }

    // A channel is not added to a recording its owner made read-only.
    const RunResult made = run_as_nobody(QStringLiteral("NZDDF \"/p/r.zdd\", 1000, 300, \"ECG\", 1000, 1, 1, 0, 1, 1, \"mV\"\nEND\n"),
                                         at("home"));
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    const QString zdd = p + QStringLiteral("/r.zdd");
    const QByteArray recording = read_all(zdd);
    ASSERT_GT(recording.size(), 300000);
    own(zdd, NOBODY, 0444);
    const RunResult r = run_as_nobody(
        QStringLiteral("LOAD ZDDFILE \"/p/r.zdd\"\nNZDDC \"EMG\", 1000, 1, 1, 0, 1, 1, \"mV\"\nPRINT \"end\"\nEND\n"), at("home"));
    EXPECT_TRUE(r.err.contains("File IO error")) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(read_all(zdd), recording);
    EXPECT_EQ(owner_of(zdd).mode, mode_t(0444));
}

// In a folder everyone may write that keeps each file to its owner (mode 1777, as the temporary folder
// is), another user's file that everyone may write: the folder lets no rename take it, and every writer
// writes it where it is, as for a folder that takes no work file, with the bytes it gives a file of the
// user's own. The file stays the same file of its owner, with its permissions, and nothing is left
// beside it. UZIPA does the same for an entry of that name.
TEST_F(AsAnotherUser, AnotherUsersFileEveryoneMayWriteInAStickyFolderIsWrittenInPlace)
{
    put_sources_in(tmp.path(), at("home"));
    const QString sticky = at("home/sticky"), free = at("home/free");
    ASSERT_TRUE(QDir().mkpath(sticky));
    ASSERT_TRUE(QDir().mkpath(free));
    own(sticky, 0, 01777);
    own(free, NOBODY, 0755);
    const QString file = sticky + QStringLiteral("/f.txt"), mine = free + QStringLiteral("/f.txt");
    const QByteArray old = QByteArray("another user's file that everyone may write\n").repeated(30);
    write_all(file, old);
    own(file, 0, 0666);
    const ino_t inode = inode_of(file);
    for (const Writer &w : WRITERS) {
        SCOPED_TRACE(w.what);
        write_all(file, old);
        write_all(mine, old);
        own(mine, NOBODY, 0644);
        const RunResult there = run_as_nobody(script_for(w, QStringLiteral("sticky/f.txt")), at("home"));
        EXPECT_EQ(there.out, "end") << there.err.toStdString();
        EXPECT_EQ(there.status, 0) << there.err.toStdString();
        const RunResult own_run = run_as_nobody(script_for(w, QStringLiteral("free/f.txt")), at("home"));
        EXPECT_EQ(own_run.out, "end") << own_run.err.toStdString();
        const QByteArray written = read_all(file);
        EXPECT_NE(written, old);
        EXPECT_EQ(written.size(), read_all(mine).size());
        const QByteArray what(w.what);
        if (what != "NZDDF" && what != "ZDD2EDF" && what != "CNT2ZDD" && what != "SAVE DEF") {
            EXPECT_EQ(written, read_all(mine)); // a recording or a definition carries the time it was made
        }
        EXPECT_EQ(inode_of(file), inode);
        EXPECT_EQ(owner_of(file).uid, uid_t(0));
        EXPECT_EQ(owner_of(file).mode, mode_t(0666));
        EXPECT_EQ(QDir(sticky).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"f.txt"});
    }

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                 "    z.writestr('f.txt', 'the entry of the archive')\n    z.writestr('new.txt', 'new')\n"),
                  at("home/a.zip")});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0);
    write_all(file, old);
    const RunResult r = run_as_nobody(QStringLiteral("UZIPN \"/a.zip\"\nUZIPA \"/sticky\", 1\nUZIPC\nPRINT \"end\"\nEND\n"), at("home"));
    EXPECT_EQ(r.out, "end") << r.err.toStdString();
    EXPECT_EQ(read_all(file), "the entry of the archive");
    EXPECT_EQ(inode_of(file), inode);
    EXPECT_EQ(owner_of(file).uid, uid_t(0));
    EXPECT_EQ(read_all(sticky + QStringLiteral("/new.txt")), "new");
    EXPECT_EQ(QDir(sticky).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"f.txt", "new.txt"}));
}

// Written in place on a full disk, the file's new length is reserved before anything is written: the
// write fails with the system's reason and the old content stays whole.
TEST_F(AsAnotherUser, AFileWrittenInPlaceOnAFullDiskKeepsItsContent)
{
    TmpfsMount disk;
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QByteArray old = "the content of an earlier run";
    const QString file = locked_file(disk.path(), old);
    write_all(disk.filePath(QStringLiteral("source.txt")), QByteArray(20000, 's'));
    ASSERT_TRUE(disk.fill());
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    RunResult r = run_as_nobody(QStringLiteral("SET ALEN a1, 3000\nSTORE \"/locked/f.txt\", 65536*1+2\nPRINT \"on\"\nEND\n"),
                                disk.path());
    EXPECT_EQ(r.out, QStringLiteral("STORE: cannot write ") + file + QStringLiteral(": ") + full + QStringLiteral("\non"));
    EXPECT_EQ(read_all(file), old);
    r = run_as_nobody(QStringLiteral("FCOPY \"/source.txt\", \"/locked/f.txt\"\nPRINT \"on\"\nEND\n"), disk.path());
    EXPECT_TRUE(r.err.contains("File IO error")) << r.err.toStdString();
    EXPECT_EQ(read_all(file), old);
    // What fits in the room the file has is written.
    r = run_as_nobody(QStringLiteral("SET ALEN a1, 2\nAEXPORT \"/locked/f.txt\", 1\nPRINT \"on\"\nEND\n"), disk.path());
    EXPECT_EQ(r.out, "on") << r.err.toStdString();
    EXPECT_EQ(read_all(file), "0.0000\r\n0.0000\r\n");
}

// The ACL of a file as getfacl shows it (numeric ids, its owner and group included), without the line
// naming the file: the oracle of who may read and write it.
QString acl_of(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("getfacl"), {QStringLiteral("-n"), QStringLiteral("--absolute-names"), path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<getfacl failed: ") + QString::fromLocal8Bit(p.readAllStandardError()) + QLatin1Char('>');
    QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    lines.removeIf([](const QString &l) { return l.startsWith(QStringLiteral("# file:")); });
    return lines.join(QLatin1Char('\n'));
}

void set_acl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("setfacl"), args);
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

bool have_acl_tools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("getfacl")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("setfacl")).isEmpty();
}

// A save never changes who may read or write a file. In a folder of nobody's own whose default ACL gives
// every new file an ACL of its own, each writer, run as nobody, saves over: nobody's file shared with
// another user by an ACL (640 with u:1:rw), nobody's file without an ACL (604), another user's file
// nobody may write through its group (660, group nogroup) and another user's file nobody may write through
// an ACL (u:nobody:rw). Each keeps its owner, group, permissions and ACL as getfacl shows them; the
// files nobody cannot give away are written where they are (the same inode); nothing is left beside.
TEST_F(AsAnotherUser, ASaveKeepsTheOwnerGroupPermissionsAndAclOfTheFile)
{
    if (!have_acl_tools())
        GTEST_SKIP() << "getfacl and setfacl are not installed";
    put_sources_in(tmp.path(), at("home"));
    const QString shared = at("home/shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    own(shared, NOBODY, 0755);
    set_acl({QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("u:1:r"), shared});
    const QByteArray old = QByteArray("a file of an earlier run\n").repeated(40);
    struct Case {
        const char *name;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        const char *acl; // set with setfacl -m; nullptr: none
        bool in_place;   // nobody cannot give the replacement this owner
    } const cases[] = {
        {"shared-acl", NOBODY, NOBODY, 0640, "u:1:rw", false},
        {"no-acl", NOBODY, NOBODY, 0604, nullptr, false},
        {"group", 0, NOBODY, 0660, nullptr, true},
        {"their-acl", 0, 0, 0644, "u:65534:rw", true},
    };
    QStringList made;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString script;
        QStringList files;
        QHash<QString, QString> acls;
        QHash<QString, ino_t> inodes;
        QHash<QString, mode_t> modes; // an ACL's mask is the group's part of the permissions
        for (size_t i = 0; i < std::size(WRITERS); ++i) {
            const QString name = QStringLiteral("%1-%2").arg(QLatin1String(c.name)).arg(i);
            const QString file = shared + QLatin1Char('/') + name;
            write_all(file, old);
            set_acl({QStringLiteral("-b"), file});
            ASSERT_EQ(::chown(QFile::encodeName(file).constData(), c.uid, c.gid), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.mode), 0);
            if (c.acl)
                set_acl({QStringLiteral("-m"), QLatin1String(c.acl), file});
            files << file;
            acls.insert(file, acl_of(file));
            inodes.insert(file, inode_of(file));
            modes.insert(file, owner_of(file).mode);
            script += script_for(WRITERS[i], QStringLiteral("shared/") + name).chopped(4); // without its END
        }
        const RunResult r = run_as_nobody(script + QStringLiteral("END\n"), at("home"));
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, QString(QStringLiteral("end")).repeated(qsizetype(std::size(WRITERS)))) << r.err.toStdString();
        for (size_t i = 0; i < std::size(WRITERS); ++i) {
            SCOPED_TRACE(WRITERS[i].what);
            const QString &file = files[qsizetype(i)];
            EXPECT_NE(read_all(file), old);
            EXPECT_EQ(acl_of(file), acls.value(file));
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
            EXPECT_EQ(st.st_uid, c.uid);
            EXPECT_EQ(st.st_gid, c.gid);
            EXPECT_EQ(st.st_mode & 07777, modes.value(file));
            if (c.in_place) {
                EXPECT_EQ(st.st_ino, inodes.value(file));
            }
        }
        for (const QString &file : files)
            made << QFileInfo(file).fileName();
        made.sort();
        EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), made)
            << "nothing left beside the files";
    }
}

// A file its owner makes read-only while a long write of it runs is not replaced when the write ends: it
// keeps every byte and its permissions (444), the write tells it as every refusal, and nothing is left.
TEST_F(AsAnotherUser, AFileMadeReadOnlyWhileItIsWrittenIsKept)
{
    put_sources_in(tmp.path(), at("home"));
    const QString folder = at("home/ro");
    ASSERT_TRUE(QDir().mkpath(folder));
    own(folder, NOBODY, 0755);
    const QString file = folder + QStringLiteral("/f.txt");
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
    struct Case {
        const char *what;
        const char *script; // %1 the values written
        QString told;       // what the run prints before "on"; empty: a file error ends it
    } const cases[] = {
        {"STORE", "SET ALEN a1, %1\nSTORE \"/ro/f.txt\", 65536*1+2\n",
         QStringLiteral("STORE: cannot write ") + file + QStringLiteral(": ") + denied + QLatin1Char('\n')},
        {"FCOPY", "SET ALEN a1, %1\nAEXPORT \"/big.txt\", 1\nFCOPY \"/big.txt\", \"/ro/f.txt\"\n", QString()},
        {"ZIPN", "SET ALEN a1, %1\nAEXPORT \"/big.txt\", 1\nZIPN \"/ro/f.txt\"\nZIPA \"/big.txt\", \"big.txt\"\nZIPC\n",
         QStringLiteral("ZIPC: the archive ") + file + QStringLiteral(" was not written: ") + denied +
             QStringLiteral("; the file there is left as it was\n")},
    };
    const QByteArray old = "the content its owner wants to keep";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool held = false;
        for (int values = 800000; values <= 12800000 && !held; values *= 4) {
            write_all(file, old);
            own(file, NOBODY, 0644);
            Tclrun t(tmp);
            held = held_at_first_write(t,
                                       QString::fromUtf8(c.script).replace(QStringLiteral("%1"), QString::number(values)) +
                                           QStringLiteral("PRINT \"on\"\nEND\n"),
                                       at("home"), folder);
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
            ::kill(pid_t(t.processId()), SIGCONT);
            const RunResult r = t.finish();
            if (!held) {
                std::fprintf(stderr, "the run of %d values ended before it was held\n", values);
                continue;
            }
            if (c.told.isEmpty()) {
                EXPECT_TRUE(r.err.contains("File IO error")) << r.out.toStdString() << r.err.toStdString();
            } else {
                EXPECT_EQ(r.out, c.told + QStringLiteral("on")) << r.err.toStdString();
            }
            EXPECT_EQ(read_all(file), old);
            EXPECT_EQ(owner_of(file).mode, mode_t(0444));
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{"f.txt"});
        }
        EXPECT_TRUE(held) << "the run never held while it wrote";
    }
}

// What a file is at a moment, to tell whether anything changed it since.
struct FileState {
    ino_t inode = 0;
    off_t size = -1;
    struct timespec mtime {}, ctime {};
};

FileState state_of(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool operator==(const FileState &a, const FileState &b)
{
    return a.inode == b.inode && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec &&
           a.ctime.tv_sec == b.ctime.tv_sec && a.ctime.tv_nsec == b.ctime.tv_nsec;
}

// The same file of the same length and modification time: what a user sees of a file no byte of which
// was written. Its change time may have moved on (reserving room for a write moves it, and no program may
// set it back).
bool same_as_seen(const FileState &a, const FileState &b)
{
    return a.inode == b.inode && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// A path as one word for the shell: in single quotes, a quote inside written '\''.
QString shell_word(const QString &path)
{
    return u'\'' + QString(path).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// The command line a refusal gives to put the kept copy over the file (between "copy it over the file: "
// and "; else remove").
QString advice_in(const QString &refusal)
{
    const QString from = QStringLiteral("copy it over the file: ");
    const qsizetype start = refusal.indexOf(from);
    const qsizetype end = refusal.lastIndexOf(QStringLiteral("; else remove "));
    return start < 0 || end < start ? QString() : refusal.mid(start + from.size(), end - start - from.size());
}

// The reason every write of file gives while the whole copy of an interrupted write of it lies at copy, by
// what the file is now against what it was before that write (before): untouched (as a user sees it),
// longer by a start of the copy (cut), or changed at its earlier length.
QString refusal_for(const QString &file, const QString &copy, const FileState &before)
{
    const FileState now = state_of(file);
    QString what;
    if (same_as_seen(now, before)) {
        what = QStringLiteral("an earlier write of it, begun %1, was interrupted before it changed the file, which holds "
                              "its earlier content whole; the new content of that write is kept in %2");
    } else if (now.size > before.size) {
        EXPECT_TRUE(read_all(copy).startsWith(read_all(file))) << "the file is a start of the copy";
        what = QStringLiteral("an earlier write of it, begun %1, was interrupted and left it cut: it holds the first %3 of "
                              "the %4 bytes of that write, whose whole content is kept in %2")
                   .replace(QStringLiteral("%3"), QString::number(now.size))
                   .replace(QStringLiteral("%4"), QString::number(QFileInfo(copy).size()));
    } else {
        what = QStringLiteral("an earlier write of it, begun %1, was interrupted, and the file has been changed since "
                              "that write began (by it, which may have left the file cut or mixed, or by a later save "
                              "of the same length); the whole content of that write is kept in %2");
    }
    return what.arg(QFileInfo(copy).metadataChangeTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), copy) +
           QStringLiteral(" (to give the file that content, copy it over the file: cp -- %1 %2; else remove %3; then "
                          "write again)")
               .arg(shell_word(copy), shell_word(file), copy);
}

// The names of the files in folder that match the patterns.
QStringList names_in(const QString &folder, const QStringList &patterns)
{
    return QDir(folder).entryList(patterns, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A program run as root, to its end: its exit status (-1 when it did not end normally) and its output.
std::pair<int, QByteArray> run_program(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return {-1, p.readAllStandardError()};
    return {p.exitCode(), p.readAllStandardOutput() + p.readAllStandardError()};
}

// An in-place write of a large source (FCOPY) over a file, killed (kill -9) at the first write of the
// file's content, which only the in-place write makes: before it, its whole copy was made.
struct Interrupted {
    QString copy;      // the whole copy the run left; empty when every try ran to its end first
    QByteArray source; // the content of that write
    FileState before;  // the file before it
};

class InterruptedWrites : public AsAnotherUser {
protected:
    // Tries ever larger sources until a run is killed while it writes file in place: prepare puts the file
    // there (its old content) before each try; the run's user is the launcher's.
    // The script names the file by name (as the folder's path rule makes it, unless given).
    Interrupted interrupt(const QStringList &launcher, const QString &file, const QString &copies,
                          const std::function<void()> &prepare, const QString &name = QString())
    {
        Interrupted got;
        for (int mb = 32; mb <= 512 && got.copy.isEmpty(); mb *= 4) {
            got.source = QByteArray("new content ").repeated(mb << 16); // 12 bytes each: mb * 768 KiB
            write_all(at("home/source.bin"), got.source);
            prepare();
            got.before = state_of(file);
            const int watch = ::inotify_init1(IN_CLOEXEC);
            EXPECT_GE(watch, 0);
            const int file_wd = ::inotify_add_watch(watch, QFile::encodeName(file).constData(), IN_MODIFY);
            const int copies_wd = ::inotify_add_watch(watch, QFile::encodeName(copies).constData(), IN_MOVED_TO);
            EXPECT_GE(file_wd, 0);
            EXPECT_GE(copies_wd, 0);
            Tclrun t(tmp);
            start_as(t, launcher,
                     QStringLiteral("FCOPY \"/home/source.bin\", \"%1\"\nPRINT \"on\"\nEND\n")
                         .arg(name.isEmpty() ? file.mid(tmp.path().size()) : name),
                     tmp.path());
            await_first_write(watch, file_wd, copies_wd);
            ::close(watch);
            ::kill(pid_t(t.processId()), SIGKILL);
            const int status = t.finish().status;
            EXPECT_EQ(state_of(file).inode, got.before.inode) << "written in place";
            const QStringList kept = names_in(copies, {QStringLiteral("*.kept")});
            if (kept.isEmpty()) {
                std::fprintf(stderr, "the write of %d MB ended before the run was killed\n", mb);
                continue;
            }
            EXPECT_EQ(status, -1) << "killed";
            if (QFileInfo(file).size() == got.source.size() && read_all(file) == got.source) {
                // Killed once the file was whole, just before its copy went: the next write takes the copy
                // as done. A loaded machine may let the kill come that late.
                std::fprintf(stderr, "the write of %d MB had made the file whole before the run was killed\n", mb);
                for (const QString &name : kept)
                    EXPECT_TRUE(QFile::remove(copies + QLatin1Char('/') + name));
                continue;
            }
            EXPECT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
            got.copy = copies + QLatin1Char('/') + kept.first();
        }
        EXPECT_FALSE(got.copy.isEmpty()) << "the run was never killed while it wrote";
        return got;
    }
    // The next write of /locked/f.txt (file) is refused naming the copy that w left in fresh, which stays
    // whole; the way the refusal gives to put the copy in place works; the write after that is made and
    // the copy goes.
    void expect_next_write_names_its_copy(const QString &file, const Interrupted &w, const QString &fresh)
    {
        const QString script = QStringLiteral("FCOPY \"/source.txt\", \"/locked/f.txt\"\nPRINT \"on\"\nEND\n");
        const QString reason = refusal_for(file, w.copy, w.before);
        RunResult r = run_as_nobody(script, tmp.path());
        EXPECT_EQ(r.out, QStringLiteral("FCOPY: cannot write %1: %2\n").arg(file, reason));
        EXPECT_EQ(read_all(w.copy), w.source);
        const auto [status, words] = run_program(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), advice_in(reason)});
        ASSERT_EQ(status, 0) << words.toStdString();
        r = run_as_nobody(script, tmp.path());
        EXPECT_EQ(r.out, "on") << r.err.toStdString();
        EXPECT_EQ(read_all(file), read_all(at("source.txt")));
        EXPECT_EQ(names_in(fresh, {}), QStringList());
    }
    // nobody's kept folder in its home, made as the writer would make it.
    QString kept_folder()
    {
        const QString unfinished = at("home/.local/state/kolvenrast/unfinished");
        EXPECT_TRUE(QDir().mkpath(unfinished));
        for (const char *part : {"home/.local", "home/.local/state", "home/.local/state/kolvenrast"})
            EXPECT_EQ(::chown(QFile::encodeName(at(part)).constData(), NOBODY, NOBODY), 0);
        own(unfinished, NOBODY, 0700);
        return unfinished;
    }
};

// A run killed (kill -9) while it writes a file in place, in a sticky folder (another user's file that
// everyone may write) and in a folder that takes no work file (the user's own file in another user's
// folder), leaves the whole new content in a synced copy: beside the file, or in the user's
// ~/.local/state/kolvenrast/unfinished. The next write of the file, by any writer, tells it, naming both and
// saying what is known of the file (untouched, cut, or changed), and keeps the copy and the file as they
// are. The way the reason gives to put the copy in place (a cp line, each path quoted for the shell) works
// in both folders, pasted into a shell as it stands, for names with blanks, quotes and a command after a
// semicolon: it copies the copy over the file and does nothing else; the next write finds the content in
// place, the copy goes, and the file is written again.
TEST_F(InterruptedWrites, AnInterruptedInPlaceWriteKeepsItsWholeCopyAndTheNextWriteTellsIt)
{
    const QString sticky = at("home/sticky"), locked = at("locked");
    ASSERT_TRUE(QDir().mkpath(sticky));
    own(sticky, 0, 01777);
    const QString unfinished = kept_folder();
    struct Case {
        const char *what;
        QString file;
        QString copies; // where the copy is kept
        uid_t uid;
        mode_t mode;
    } const cases[] = {
        {"a sticky folder", sticky + QStringLiteral("/a b; touch PWNED.txt"), sticky, 0, 0666},
        {"a folder that takes no work file", locked + QStringLiteral("/it's a b; touch PWNED.txt"), unfinished, NOBODY, 0644},
    };
    const QByteArray old = QByteArray("an old line of the file\n").repeated(100000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Interrupted w = interrupt(another_user::setpriv(), c.file, c.copies, [&] {
            if (c.copies == unfinished)
                locked_file(tmp.path(), old); // the folder, as nobody meets it
            write_all(c.file, old);
            own(c.file, c.uid, c.mode);
        });
        const QString &copy = w.copy;
        ASSERT_FALSE(copy.isEmpty());
        EXPECT_EQ(read_all(copy), w.source) << "the copy holds the whole new content";
        if (c.copies == sticky) {
            EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(QStringLiteral("a b; touch PWNED.txt."))) << copy.toStdString();
        }
        const QByteArray left = read_all(c.file);

        // Every writer after it is refused with the reason, names the copy, and leaves both as they are.
        const QString reason = refusal_for(c.file, copy, w.before);
        const QString name = c.file.mid(tmp.path().size());
        RunResult r = run_as_nobody(
            QStringLiteral("SET ALEN a1, 3\nSTORE \"%1\", 65536*1+2\nZIPN \"%1\"\nPRINT \"on\"\nEND\n").arg(name), tmp.path());
        EXPECT_EQ(r.out, QStringLiteral("STORE: cannot write %1: %2\nZIPN: cannot create the archive %1: %2\non").arg(c.file, reason))
            << r.err.toStdString();
        // The writers that end the run with a bare file error name both files first.
        const std::pair<const char *, const char *> ending[] = {
            {"FCOPY", "FCOPY \"/source.txt\", \"%1\""},
            {"AEXPORT", "SET ALEN a1, 3\nAEXPORT \"%1\", 1"},
            {"SAVE DEF", "LOAD DEF \"/a.def\"\nSAVE DEF \"%1\""},
            {"NZDDF", "NZDDF \"%1\", 100, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\""},
        };
        for (const auto &[statement, what] : ending) {
            r = run_as_nobody(QString::fromUtf8(what).arg(name) + QStringLiteral("\nPRINT \"on\"\nEND\n"), tmp.path());
            EXPECT_EQ(r.out, QStringLiteral("%1: cannot write %2: %3\n").arg(QLatin1String(statement), c.file, reason));
            EXPECT_TRUE(r.err.contains("File IO error") || r.err.contains("Parameter error"))
                << r.out.toStdString() << r.err.toStdString();
        }
        EXPECT_EQ(read_all(c.file), left);
        EXPECT_EQ(read_all(copy), w.source);

        // The user does what the reason says, the line pasted into a shell as it stands: cp puts the content
        // in place (the file keeps its owner and permissions) and nothing else runs; writing it goes on as
        // before; the copy has done its work and goes.
        const QString advice = advice_in(reason);
        EXPECT_EQ(advice, QStringLiteral("cp -- %1 %2").arg(shell_word(copy), shell_word(c.file)));
        QProcess shell;
        shell.setWorkingDirectory(tmp.path());
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), advice});
        ASSERT_TRUE(shell.waitForFinished(60000));
        ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        EXPECT_FALSE(QFileInfo::exists(at("PWNED.txt"))) << "the line ran nothing but cp";
        EXPECT_EQ(read_all(c.file), w.source);
        EXPECT_EQ(owner_of(c.file).uid, c.uid);
        EXPECT_EQ(owner_of(c.file).mode, c.mode);
        r = run_as_nobody(QStringLiteral("FCOPY \"/source.txt\", \"%1\"\nPRINT \"on\"\nEND\n").arg(name), tmp.path());
        EXPECT_EQ(r.out, "on") << r.err.toStdString();
        EXPECT_EQ(read_all(c.file), read_all(at("source.txt")));
        EXPECT_EQ(names_in(c.copies, {QStringLiteral("*.kept"), QStringLiteral("*.part")}), QStringList());
    }
}

// The copy of an in-place write is filled under a work name and takes its kept name only once whole: a run
// killed (kill -9) while it fills the copy (in the user's kept folder, the file's own folder taking none)
// leaves no copy under the kept name and the file untouched, and the next write removes the part and
// writes the file.
TEST_F(InterruptedWrites, ARunKilledWhileItFillsTheCopyLeavesNoKeptCopy)
{
    const QString unfinished = kept_folder();
    const QString file = at("locked/f.txt");
    const QByteArray old = QByteArray("an old line of the file\n").repeated(1000);
    bool killed = false;
    for (int mb = 32; mb <= 512 && !killed; mb *= 4) {
        SCOPED_TRACE(mb);
        write_all(at("home/source.bin"), QByteArray("new content ").repeated(mb << 16));
        locked_file(tmp.path(), old);
        const FileState before = state_of(file);
        // The copy is written in the kept folder before anything else is: the run is killed at its first write.
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(unfinished).constData(), IN_MODIFY), 0);
        Tclrun t(tmp);
        start_as_nobody(t, QStringLiteral("FCOPY \"/home/source.bin\", \"/locked/f.txt\"\nPRINT \"on\"\nEND\n"), tmp.path());
        alignas(struct inotify_event) char events[4096];
        ASSERT_GT(::read(watch, events, sizeof events), 0);
        ::close(watch);
        ::kill(pid_t(t.processId()), SIGKILL);
        // A loaded machine may hold this test between the first write and the kill for as long as the whole
        // run takes: then a larger copy is tried, as when the copy was filled first.
        if (t.finish().status != -1) {
            std::fprintf(stderr, "the run of %d MB ended before it was killed\n", mb);
            continue;
        }
        const QStringList kept = names_in(unfinished, {QStringLiteral("*.kept")});
        if (!kept.isEmpty()) {
            std::fprintf(stderr, "the copy of %d MB was filled before the run was killed\n", mb);
            for (const QString &name : kept)
                ASSERT_TRUE(QFile::remove(unfinished + QLatin1Char('/') + name));
            continue;
        }
        killed = true;
        EXPECT_EQ(names_in(unfinished, {QStringLiteral("*.part")}).size(), 1) << "the part filled so far";
        EXPECT_EQ(read_all(file), old);
        EXPECT_TRUE(same_as_seen(state_of(file), before))
            << "no byte of the file is written before its copy is whole (room for it is, which keeps its modification time)";

        const RunResult r = run_as_nobody(QStringLiteral("FCOPY \"/source.txt\", \"/locked/f.txt\"\nPRINT \"on\"\nEND\n"), tmp.path());
        EXPECT_EQ(r.out, "on") << r.err.toStdString();
        EXPECT_EQ(read_all(file), read_all(at("source.txt")));
        EXPECT_EQ(names_in(unfinished, {}), QStringList()) << "the part is gone, and the new write's copy too";
    }
    EXPECT_TRUE(killed) << "the run was never killed while it filled the copy";
}

// Follows the process (ptrace, as root may) system call by system call from now on and holds it as it
// enters a write into file, the first after skip such writes: stopped before that write, until it is let
// go (let_go) or killed.
void hold_at_write(pid_t pid, const QString &file, int skip)
{
    ASSERT_EQ(::ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD)), 0) << std::strerror(errno);
    ASSERT_EQ(::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr), 0) << std::strerror(errno);
    int stop = 0;
    ASSERT_EQ(::waitpid(pid, &stop, __WALL), pid);
    long pass = 0; // a signal the run was to get, passed on
    for (;;) {
        ASSERT_EQ(::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void *>(pass)), 0) << std::strerror(errno);
        pass = 0;
        ASSERT_EQ(::waitpid(pid, &stop, __WALL), pid);
        ASSERT_TRUE(WIFSTOPPED(stop)) << "the run ended before it was held";
        if (WSTOPSIG(stop) != (SIGTRAP | 0x80)) {
            if ((stop >> 16) == 0)
                pass = WSTOPSIG(stop);
            continue;
        }
        struct __ptrace_syscall_info info {};
        ASSERT_GT(::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void *>(sizeof info), &info), 0);
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY)
            continue;
        const auto nr = long(info.entry.nr);
        if ((nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev || nr == SYS_pwritev) &&
            QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(info.entry.args[0])).symLinkTarget() == file &&
            skip-- == 0)
            return;
    }
}

// Lets a process held by hold_at_write go on as though it had never been followed.
void let_go(pid_t pid)
{
    EXPECT_EQ(::ptrace(PTRACE_DETACH, pid, nullptr, nullptr), 0) << std::strerror(errno);
}

// Whether the process has ended or waits: asleep in its main thread (a write that waits for another write
// of its file sleeps between its looks at that write's lock).
bool ended_or_waiting(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QByteArray stat = f.readAll();
    if (stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z")
        return true;
    QFile call(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!call.open(QIODevice::ReadOnly))
        return true;
    const long nr = call.readAll().split(' ').first().toLong();
    return nr == SYS_clock_nanosleep || nr == SYS_nanosleep;
}

// A run killed (kill -9) after its copy took its kept name, just before it wrote the first byte of the
// file (room for the file's new length, far longer than the old, was reserved by then): the run is followed
// (ptrace, as root may) from the first write of its copy on, system call by system call, and killed as it
// enters the first write into the file. The file keeps its content and its modification time, and the next
// write says the file holds its earlier content whole and the copy the new content; once the copy is put
// over the file the write goes on.
TEST_F(InterruptedWrites, ACopyNamedBeforeTheFileIsTouchedSaysTheFileIsWhole)
{
    const QString unfinished = kept_folder();
    const QString file = at("locked/f.txt");
    const QByteArray old = QByteArray("an old line of the file\n").repeated(1000);
    const QByteArray source = QByteArray("new content ").repeated(32 << 16);
    write_all(at("home/source.bin"), source);
    locked_file(tmp.path(), old);
    const FileState before = state_of(file);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(unfinished).constData(), IN_CREATE), 0);
    Tclrun t(tmp);
    start_as_nobody(t, QStringLiteral("FCOPY \"/home/source.bin\", \"/locked/f.txt\"\nPRINT \"on\"\nEND\n"), tmp.path());
    alignas(struct inotify_event) char events[4096];
    ASSERT_GT(::read(watch, events, sizeof events), 0);
    ::close(watch);
    const pid_t pid = pid_t(t.processId());
    hold_at_write(pid, file, 0);
    ::kill(pid, SIGKILL);
    EXPECT_EQ(t.finish().status, -1);
    EXPECT_TRUE(same_as_seen(state_of(file), before)) << "the file is untouched, its modification time kept";
    EXPECT_EQ(read_all(file), old);
    const QStringList kept = names_in(unfinished, {QStringLiteral("*.kept")});
    ASSERT_EQ(kept.size(), 1);
    const QString copy = unfinished + QLatin1Char('/') + kept.first();
    EXPECT_EQ(read_all(copy), source);
    const QString script = QStringLiteral("FCOPY \"/source.txt\", \"/locked/f.txt\"\nPRINT \"on\"\nEND\n");
    RunResult r = run_as_nobody(script, tmp.path());
    EXPECT_EQ(r.out, QStringLiteral("FCOPY: cannot write %1: %2\n").arg(file, refusal_for(file, copy, before)));
    const auto [status, words] = run_program(QStringLiteral("cp"), {copy, file});
    ASSERT_EQ(status, 0) << words.toStdString();
    r = run_as_nobody(script, tmp.path());
    EXPECT_EQ(r.out, "on") << r.err.toStdString();
    EXPECT_EQ(names_in(unfinished, {}), QStringList());
}

// A kept copy is told only for the file whose interrupted write made it, while nothing has undone that
// write: not for the file once it was replaced (another file at its name), not for a new file that got the
// removed file's inode, and not once another user saved the file whole since (in a sticky folder, where
// both write in place). Each of those writes goes on. The copy of a file replaced stays for its user; the
// copy of the file saved since is not its content any more: the next write of it tells so once and
// removes it.
TEST_F(InterruptedWrites, ACopyIsToldOnlyForItsOwnFileAsItWasLeft)
{
    const QString unfinished = kept_folder();
    const QString locked = at("locked"), file = at("locked/f.txt");
    const QByteArray old = QByteArray("an old line of the file\n").repeated(100000);
    const QString small = QStringLiteral("FCOPY \"/source.txt\", \"%1\"\nPRINT \"on\"\nEND\n");
    {
        SCOPED_TRACE("the file replaced by another");
        const Interrupted w = interrupt(another_user::setpriv(), file, unfinished, [&] { locked_file(tmp.path(), old); });
        ASSERT_FALSE(w.copy.isEmpty());
        write_all(locked + QStringLiteral("/f.new"), "another file, put in the old one's place\n");
        own(locked + QStringLiteral("/f.new"), NOBODY, 0644);
        ASSERT_EQ(::rename(QFile::encodeName(locked + QStringLiteral("/f.new")).constData(), QFile::encodeName(file).constData()), 0);
        const RunResult r = run_as_nobody(small.arg(QStringLiteral("/locked/f.txt")), tmp.path());
        EXPECT_EQ(r.out, "on") << r.err.toStdString();
        EXPECT_EQ(read_all(file), read_all(at("source.txt")));
        EXPECT_EQ(read_all(w.copy), w.source) << "the copy stays for the user";
        ASSERT_TRUE(QFile::remove(w.copy));
    }
    {
        SCOPED_TRACE("a new file with the removed file's inode");
        const Interrupted w = interrupt(another_user::setpriv(), file, unfinished, [&] { locked_file(tmp.path(), old); });
        ASSERT_FALSE(w.copy.isEmpty());
        ASSERT_TRUE(QFile::remove(file));
        const QString other = locked + QStringLiteral("/g.txt");
        write_all(other, "a new file\n");
        own(other, NOBODY, 0644);
        if (state_of(other).inode != w.before.inode) {
            std::fprintf(stderr, "the disk gave the new file another inode: nothing to see\n");
        } else {
            const RunResult r = run_as_nobody(small.arg(QStringLiteral("/locked/g.txt")), tmp.path());
            EXPECT_EQ(r.out, "on") << r.err.toStdString();
            EXPECT_EQ(read_all(other), read_all(at("source.txt")));
        }
        // The same name again, with the same inode where the disk gives it.
        ASSERT_TRUE(QFile::remove(other));
        write_all(file, "the name again\n");
        own(file, NOBODY, 0644);
        const RunResult r = run_as_nobody(small.arg(QStringLiteral("/locked/f.txt")), tmp.path());
        EXPECT_EQ(r.out, "on") << r.err.toStdString();
        EXPECT_EQ(read_all(file), read_all(at("source.txt")));
        EXPECT_EQ(read_all(w.copy), w.source);
        ASSERT_TRUE(QFile::remove(w.copy));
    }
    {
        SCOPED_TRACE("another user's whole save since");
        // root's file of the group daemon (660) in a sticky folder, written by nobody and by a third user,
        // both in that group.
        const QString sticky = at("home/sticky"), shared = sticky + QStringLiteral("/f.txt");
        ASSERT_TRUE(QDir().mkpath(sticky));
        own(sticky, 0, 01777);
        const QStringList first = another_user::setpriv(NOBODY, {another_user::DAEMON_GROUP});
        const QStringList third = another_user::setpriv(another_user::THIRD, {another_user::DAEMON_GROUP});
        const Interrupted w = interrupt(first, shared, sticky, [&] {
            write_all(shared, old);
            ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 0, another_user::DAEMON_GROUP), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0660), 0);
        });
        ASSERT_FALSE(w.copy.isEmpty());
        EXPECT_EQ(run_as(first, small.arg(QStringLiteral("/home/sticky/f.txt")), tmp.path()).out,
                  QStringLiteral("FCOPY: cannot write %1: %2\n").arg(shared, refusal_for(shared, w.copy, w.before)))
            << "until then the first user is told";
        write_all(at("third.txt"), "the third user's whole save\n");
        RunResult r = run_as(third, QStringLiteral("FCOPY \"/third.txt\", \"/home/sticky/f.txt\"\nPRINT \"on\"\nEND\n"), tmp.path());
        EXPECT_EQ(r.out, "on") << r.err.toStdString();
        EXPECT_EQ(read_all(shared), "the third user's whole save\n");
        r = run_as(first, small.arg(QStringLiteral("/home/sticky/f.txt")), tmp.path());
        EXPECT_EQ(r.out, QStringLiteral("%1 has been saved since an earlier write of it was interrupted: that write's copy, "
                                        "%2, is not the file's content and has been removed\non")
                             .arg(shared, w.copy))
            << "the older copy is not the file's content: " << r.err.toStdString();
        EXPECT_EQ(read_all(shared), read_all(at("source.txt")));
        EXPECT_EQ(owner_of(shared).uid, uid_t(0));
        EXPECT_EQ(owner_of(shared).mode, mode_t(0660));
        EXPECT_FALSE(QFileInfo::exists(w.copy));
        r = run_as(first, small.arg(QStringLiteral("/home/sticky/f.txt")), tmp.path());
        EXPECT_EQ(r.out, "on") << "told once";
        EXPECT_EQ(names_in(sticky, {}), QStringList{"f.txt"});
    }
}

// A work file, and the kept copy an interrupted in-place write leaves of it, are shared no wider than the
// file they replace. root's file of the group daemon in a sticky folder (whose default ACL would give a new
// file an entry for another user), written by nobody: with daemon among nobody's groups the work file and
// the copy get that group (nobody cannot give them root as their owner) and the file's permissions; without
// it they are nobody's alone (the owner's part of the permissions, no ACL).
TEST_F(InterruptedWrites, TheWorkFileAndItsCopyAreSharedNoWiderThanTheFile)
{
    const QString sticky = at("home/sticky"), file = sticky + QStringLiteral("/f.txt");
    ASSERT_TRUE(QDir().mkpath(sticky));
    own(sticky, 0, 01777);
    const bool acl = have_acl_tools();
    if (acl)
        set_acl({QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("u:2:rw"), sticky});
    const QByteArray old = QByteArray("an old line of the file\n").repeated(100000);
    struct Case {
        const char *what;
        QStringList launcher;
        mode_t mode;       // the file's
        gid_t group;       // the work file's and the copy's
        mode_t work_mode;  // their permissions
    } const cases[] = {
        {"the writer is in the file's group", another_user::setpriv(NOBODY, {another_user::DAEMON_GROUP}), 0660,
         another_user::DAEMON_GROUP, 0660},
        {"the writer is not", another_user::setpriv(), 0666, gid_t(NOBODY), 0600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto prepare = [&] {
            write_all(file, old);
            ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 0, another_user::DAEMON_GROUP), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.mode), 0);
            if (acl)
                set_acl({QStringLiteral("-b"), file});
        };
        const auto check = [&](const QString &path) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
            EXPECT_EQ(st.st_uid, NOBODY);
            EXPECT_EQ(st.st_gid, c.group);
            EXPECT_EQ(st.st_mode & 07777, c.work_mode);
            if (acl) {
                EXPECT_FALSE(acl_of(path).contains(QStringLiteral("user:2:"))) << acl_of(path).toStdString();
            }
        };
        // While the work file is written: the run held at its first write into the folder, with ever larger
        // sources until one is held before its write has ended (a loaded machine may let a small one end).
        bool held = false;
        for (int mb = 32; mb <= 512 && !held; mb *= 4) {
            write_all(at("home/source.bin"), QByteArray("new content ").repeated(mb << 16));
            prepare();
            const int watch = ::inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(sticky).constData(), IN_MODIFY), 0);
            Tclrun t(tmp);
            start_as(t, c.launcher, QStringLiteral("FCOPY \"/home/source.bin\", \"/home/sticky/f.txt\"\nEND\n"), tmp.path());
            alignas(struct inotify_event) char events[4096];
            ASSERT_GT(::read(watch, events, sizeof events), 0);
            ::close(watch);
            ::kill(pid_t(t.processId()), SIGSTOP);
            const QStringList work = names_in(sticky, {QStringLiteral("*.part")});
            ::kill(pid_t(t.processId()), SIGKILL);
            t.finish();
            if (work.isEmpty()) {
                std::fprintf(stderr, "the work file of %d MB was written before the run was held\n", mb);
                for (const QString &name : names_in(sticky, {QStringLiteral("*.kept")}))
                    ASSERT_TRUE(QFile::remove(sticky + QLatin1Char('/') + name));
                continue;
            }
            held = true;
            ASSERT_EQ(work.size(), 1) << work.join(' ').toStdString();
            check(sticky + QLatin1Char('/') + work.first());
            for (const QString &name : names_in(sticky, {QStringLiteral("*.part"), QStringLiteral("*.kept")}))
                ASSERT_TRUE(QFile::remove(sticky + QLatin1Char('/') + name));
        }
        ASSERT_TRUE(held) << "the run was never held while it wrote its work file";
        // The copy a run killed while it writes the file in place leaves.
        const Interrupted w = interrupt(c.launcher, file, sticky, prepare);
        ASSERT_FALSE(w.copy.isEmpty());
        check(w.copy);
        EXPECT_EQ(owner_of(file).uid, uid_t(0));
        EXPECT_EQ(owner_of(file).mode, c.mode);
        ASSERT_TRUE(QFile::remove(w.copy));
    }
}

// Two runs that write one file in place at once, in each way a file is written in place: another user's
// file that everyone may write in a sticky folder (by two users), the user's own file in a folder of another
// user, and the user's own file of a group the user is not in; FCOPY of two sources and STORE of two arrays,
// the two contents of one length and different in every line. The first run is held (ptrace) as it enters
// its second write into the file, its first part of the new content written; the second run is started
// then, and the first let go once the second has ended or waits. The second waits for the first write to
// end and then writes its own whole content: both runs end normally, and the file is always the second's
// whole content, never the start of one and the rest of the other. Nothing is left beside the file or in
// the kept folder.
TEST_F(InterruptedWrites, TwoWritesInPlaceOfOneFileLeaveOneWholeContent)
{
    const QString unfinished = kept_folder();
    const QString sticky = at("home/sticky"), own_folder = at("home/own");
    for (const QString &folder : {sticky, own_folder})
        ASSERT_TRUE(QDir().mkpath(folder));
    own(sticky, 0, 01777);
    own(own_folder, NOBODY, 0755);
    constexpr qsizetype MB = qsizetype(1) << 20;
    write_all(at("home/a.bin"), QByteArray(8 * MB, 'A'));
    write_all(at("home/b.bin"), QByteArray(8 * MB, 'B'));
    // The second run's script lies in a folder of its own (each run writes run.tcl beside it).
    QTemporaryDir second_dir(at("second-XXXXXX"));
    ASSERT_TRUE(second_dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(second_dir.path()).constData(), 0755), 0);
    const QByteArray old = "the file before the two runs\n";
    struct Kind {
        const char *what;
        QString file;
        QStringList first, second; // the two runs' users
        std::function<void()> prepare;
    } const kinds[] = {
        {"another user's file in a sticky folder", sticky + QStringLiteral("/f.txt"), another_user::setpriv(),
         another_user::setpriv(another_user::THIRD, {}),
         [&] {
             write_all(sticky + QStringLiteral("/f.txt"), old);
             own(sticky + QStringLiteral("/f.txt"), 0, 0666);
         }},
        {"the user's own file in another user's folder", at("locked/f.txt"), another_user::setpriv(), another_user::setpriv(),
         [&] { locked_file(tmp.path(), old); }},
        {"the user's own file of another group", own_folder + QStringLiteral("/f.txt"), another_user::setpriv(),
         another_user::setpriv(),
         [&] {
             const QString file = own_folder + QStringLiteral("/f.txt");
             write_all(file, old);
             ASSERT_EQ(::chown(QFile::encodeName(file).constData(), NOBODY, another_user::DAEMON_GROUP), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
         }},
    };
    // What each run writes (%1 the file).
    struct Write {
        const char *what;
        const char *run[2];
    } const writes[] = {
        {"FCOPY", {"FCOPY \"/home/a.bin\", \"%1\"", "FCOPY \"/home/b.bin\", \"%1\""}},
        {"STORE",
         {"SET ALEN a1, 100000\nFOR b1 1 100000 1\na1[b1] = 1.5\nNEXT\nSTORE \"%1\", 65536*1+2",
          "SET ALEN a1, 100000\nFOR b1 1 100000 1\na1[b1] = 2.25\nNEXT\nSTORE \"%1\", 65536*1+2"}},
    };
    for (const Write &w : writes) {
        // Each run's whole content, written alone into a file of its own.
        QByteArray whole[2];
        for (int run = 0; run < 2; ++run) {
            const QString alone = QStringLiteral("/home/whole%1").arg(run);
            const RunResult r = run_as_nobody(QString::fromUtf8(w.run[run]).arg(alone) + QStringLiteral("\nEND\n"), tmp.path());
            ASSERT_EQ(r.status, 0) << r.err.toStdString();
            whole[run] = read_all(tmp.path() + alone);
        }
        ASSERT_EQ(whole[0].size(), whole[1].size());
        ASSERT_GT(whole[0].size(), 2 * MB) << "more than two writes of the file";
        for (const Kind &k : kinds) {
            SCOPED_TRACE(std::string(w.what) + ", " + k.what);
            k.prepare();
            const auto script = [&](int run) {
                return QString::fromUtf8(w.run[run]).arg(k.file.mid(tmp.path().size())) + QStringLiteral("\nPRINT \"on\"\nEND\n");
            };
            Tclrun first(tmp), second(second_dir);
            start_as(first, k.first, script(0), tmp.path());
            const pid_t held = pid_t(first.processId());
            ASSERT_NO_FATAL_FAILURE(hold_at_write(held, k.file, 1));
            start_as(second, k.second, script(1), tmp.path());
            QElapsedTimer clock;
            clock.start();
            while (!ended_or_waiting(second.processId()) && clock.elapsed() < 120000)
                QThread::msleep(5);
            let_go(held);
            const RunResult a = first.finish(), b = second.finish();
            EXPECT_EQ(a.out, "on") << a.err.toStdString();
            EXPECT_EQ(b.out, "on") << b.err.toStdString();
            const QByteArray got = read_all(k.file);
            if (got != whole[1]) {
                qsizetype same = 0;
                while (same < got.size() && same < whole[1].size() && got[same] == whole[1][same])
                    ++same;
                ADD_FAILURE() << "not the second run's whole content: " << got.size() << " bytes, the second run's for the first "
                              << same << (got == whole[0] ? " (the first run's whole content)" : " (a mix)");
            }
            EXPECT_EQ(names_in(QFileInfo(k.file).path(), {}), QStringList{"f.txt"}) << "nothing beside it";
        }
    }
    EXPECT_EQ(names_in(unfinished, {}), QStringList()) << "no copy left";
}

// A write in place of a file that another write in place holds (its lock, taken here as such a write takes
// it: an exclusive lock of the whole file on an open file description) waits for that write: while the
// lock is held it changes nothing, and once the lock is let go it writes its whole content. A lock that is
// never let go is waited for a bounded time; then the write is refused with the reason (STORE tells it,
// FCOPY tells it before its file error), and the file is as it was, with no copy left. The reason says what
// held the file: a writer's lock, or a reader's lock (on an open file description, or another program's
// own), which the user lets go by closing the file in the program that reads it.
TEST_F(InterruptedWrites, AWriteInPlaceWaitsForTheOtherWriteOfItsFile)
{
    const QString unfinished = kept_folder();
    const QByteArray old = "the file before\n";
    const QString file = locked_file(tmp.path(), old);
    const auto hold = [](const QString &path, short type) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0) << std::strerror(errno);
        return fd;
    };
    const QString store = QStringLiteral("SET ALEN a1, 3\nSTORE \"/locked/f.txt\", 65536*1+2\nPRINT \"on\"\nEND\n");
    {
        SCOPED_TRACE("the lock let go");
        const int fd = hold(file, F_WRLCK);
        Tclrun t(tmp);
        start_as_nobody(t, store, tmp.path());
        // Once the run has the file open for its write, two seconds more: the file untouched all the while.
        const FileState before = state_of(file);
        QElapsedTimer opened;
        opened.start();
        while (!opened_by(t.processId(), file) && opened.elapsed() < 60000)
            QThread::msleep(10);
        EXPECT_TRUE(opened_by(t.processId(), file));
        QThread::msleep(2000);
        char state = '?';
        QFile stat(QStringLiteral("/proc/%1/stat").arg(t.processId()));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            state = line.mid(line.lastIndexOf(')') + 2, 1).at(0);
        }
        EXPECT_NE(state, 'Z') << "the write waits";
        EXPECT_TRUE(state_of(file) == before);
        EXPECT_EQ(read_all(file), old);
        ::close(fd);
        const RunResult r = t.finish();
        EXPECT_EQ(r.out, "on") << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(read_all(file).contains("<string>0.000000</string>")) << read_all(file).toStdString();
    }
    {
        SCOPED_TRACE("the lock held");
        // Each file held all the while by a lock of its own kind: a writer's lock as a write in place takes
        // it, and a reader's lock as programs that read with record locks take one, on an open file
        // description and as a process's own (taken by another program, which closing the file lets go).
        const QString writers = QStringLiteral("another program is writing the file in place (it holds a writer's "
                                               "lock of the file) and has not finished within 20 seconds; this "
                                               "write has changed nothing");
        const QString readers = QStringLiteral("another program is reading the file and holds a reader's lock of it, "
                                               "which it has not let go within 20 seconds; close the file in that "
                                               "program and write again; this write has changed nothing");
        struct Held {
            const char *what;
            const char *name;
            short type;    // the kind of lock
            bool own_lock; // a lock of another program's own (POSIX), else on an open file description
            const char *statement;
            QString reason;
        } const holds[] = {
            {"a writer's lock, STORE", "f.txt", F_WRLCK, false, "SET ALEN a1, 3\nSTORE \"%1\", 65536*1+2", writers},
            {"a writer's lock, FCOPY", "f.txt", F_WRLCK, false, "FCOPY \"/source.txt\", \"%1\"", writers},
            {"a reader's lock", "r.txt", F_RDLCK, false, "SET ALEN a1, 3\nSTORE \"%1\", 65536*1+2", readers},
            {"another program's reader's lock", "p.txt", F_RDLCK, true, "FCOPY \"/source.txt\", \"%1\"", readers},
        };
        QList<int> fds;
        QList<std::shared_ptr<QProcess>> readers_held;
        QHash<QString, FileState> before;
        for (const Held &h : holds) {
            const QString path = at("locked/") + QLatin1String(h.name);
            if (before.contains(path))
                continue;
            write_all(path, old);
            own(path, NOBODY, 0644);
            before[path] = state_of(path);
            if (!h.own_lock) {
                fds << hold(path, h.type);
                continue;
            }
            auto reader = std::make_shared<QProcess>();
            reader->start(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"), QStringLiteral("import fcntl, sys\nf = open(sys.argv[1], 'rb')\n"
                                                                "fcntl.lockf(f, fcntl.LOCK_SH)\nprint('held', flush=True)\n"
                                                                "sys.stdin.read()\n"),
                           path});
            // Its line may come in more than one piece.
            while (!reader->canReadLine() && reader->waitForReadyRead(20000)) {
            }
            ASSERT_TRUE(reader->canReadLine()) << reader->readAllStandardError().toStdString();
            ASSERT_EQ(reader->readLine(), "held\n");
            readers_held << reader;
        }
        std::vector<std::unique_ptr<QTemporaryDir>> dirs;
        std::vector<std::unique_ptr<Tclrun>> runs;
        QElapsedTimer clock;
        clock.start();
        for (const Held &h : holds) {
            // Each run's script lies in a folder of its own (each run writes run.tcl beside it).
            dirs.push_back(std::make_unique<QTemporaryDir>(at("run-XXXXXX")));
            ASSERT_EQ(::chmod(QFile::encodeName(dirs.back()->path()).constData(), 0755), 0);
            runs.push_back(std::make_unique<Tclrun>(*dirs.back()));
            start_as_nobody(*runs.back(),
                            QString::fromUtf8(h.statement).arg(QStringLiteral("/locked/") + QLatin1String(h.name)) +
                                QStringLiteral("\nPRINT \"on\"\nEND\n"),
                            tmp.path());
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            const Held &h = holds[i];
            SCOPED_TRACE(h.what);
            const RunResult r = runs[i]->finish();
            const QString path = at("locked/") + QLatin1String(h.name);
            const QString told = QStringLiteral("%1: cannot write %2: %3\n")
                                     .arg(QString::fromUtf8(h.statement).section(u'\n', -1).section(u' ', 0, 0), path, h.reason);
            if (QByteArray(h.statement).startsWith("FCOPY")) {
                EXPECT_EQ(r.out, told);
                EXPECT_TRUE(r.err.contains("File IO error")) << r.err.toStdString();
            } else {
                EXPECT_EQ(r.out, told + QStringLiteral("on"));
            }
        }
        EXPECT_GE(clock.elapsed(), 20000) << "waited its bound";
        for (const int fd : fds)
            ::close(fd);
        for (const auto &reader : readers_held) {
            reader->closeWriteChannel();
            EXPECT_TRUE(reader->waitForFinished(20000));
        }
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            EXPECT_TRUE(state_of(it.key()) == it.value()) << it.key().toStdString() << ": not a byte or a time of it changed";
            EXPECT_EQ(read_all(it.key()), old);
        }
    }
    EXPECT_EQ(names_in(unfinished, {}), QStringList());
    EXPECT_EQ(names_in(at("locked"), {}), (QStringList{"f.txt", "p.txt", "r.txt"}));
}

// A write in place kept waiting by another program's lock says what it waits for once it has waited a
// moment: once, naming the file, as the system's own notice (tclrun's standard error stream, the
// workbench's print window), so that what the script prints stays its own. Let go, the lock lets the write
// on and the run to its end.
TEST_F(InterruptedWrites, AWriteThatWaitsForALockSaysWhatItWaitsFor)
{
    kept_folder();
    const QByteArray old = "the file before\n";
    const QString file = locked_file(tmp.path(), old);
    const int fd = hold_lock(file, F_WRLCK);
    Tclrun t(tmp);
    start_as_nobody(t, QStringLiteral("SET ALEN a1, 3\nSTORE \"/locked/f.txt\", 65536*1+2\nPRINT \"on\"\nEND\n"), tmp.path());
    const QString told = QStringLiteral("Waiting for another program to let go of %1 (at most 20 seconds)...\n").arg(file);
    EXPECT_TRUE(t.waitForError(told, 15000)) << "the wait is not told";
    EXPECT_EQ(read_all(file), old);
    ::close(fd);
    const RunResult r = t.finish();
    EXPECT_EQ(r.out, "on") << r.err.toStdString();
    EXPECT_EQ(r.err.count(told), 1) << r.err.toStdString();
    EXPECT_TRUE(read_all(file).contains("<string>0.000000</string>")) << read_all(file).toStdString();
}

// Another program holds the file's lock while STORE waits for it, and meanwhile puts a new file at its name
// by a rename (as editors and sync clients save) or removes it, then lets go of the old one. STORE writes
// the file at the name: the new one, or, where the file is gone, a new file made by the rename (in a
// folder of the sticky kind, whose other user's file was to be written over in place); a folder that takes
// no new file refuses, told. Never written into the file that was removed, told as stored.
TEST_F(InterruptedWrites, AWriteWhoseFileAnotherProgramReplacedOrRemovedDuringItsWaitWritesTheFileAtTheName)
{
    kept_folder();
    const QByteArray old = "the file before\n", theirs = "the other program's new file\n";
    struct Case {
        const char *what;
        bool sticky;  // a folder everyone may write, the file another user's; else a folder the run may not write
        bool removed; // else replaced by a rename
    } const cases[] = {
        {"replaced, in a folder that takes no new file", false, false},
        {"removed, in a folder that takes no new file", false, true},
        {"replaced, in a sticky folder", true, false},
        {"removed, in a sticky folder", true, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = at(QStringLiteral("moved%1").arg(n++)), file = folder + QStringLiteral("/f.txt");
        ASSERT_TRUE(QDir().mkpath(folder));
        own(folder, 0, c.sticky ? 01777 : 0755);
        write_all(file, old);
        if (c.sticky)
            own(file, 0, 0666);
        else
            own(file, NOBODY, 0644);
        const int fd = hold_lock(file, F_WRLCK);
        Tclrun t(tmp);
        start_as_nobody(t, QStringLiteral("SET ALEN a1, 3\nSTORE \"%1\", 65536*1+2\nPRINT \"on\"\nEND\n").arg(file.mid(tmp.path().size())),
                        tmp.path());
        const QString told = QStringLiteral("Waiting for another program to let go of %1 (at most 20 seconds)...\n").arg(file);
        ASSERT_TRUE(t.waitForError(told, 15000)) << "the wait is not told";
        if (c.removed) {
            ASSERT_TRUE(QFile::remove(file));
        } else {
            const QString fresh = folder + QStringLiteral("/f.txt.new");
            write_all(fresh, theirs);
            if (c.sticky)
                own(fresh, 0, 0666);
            else
                own(fresh, NOBODY, 0644);
            ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(file).constData()), 0);
        }
        ::close(fd);
        const RunResult r = t.finish();
        if (c.removed && !c.sticky) {
            EXPECT_EQ(r.out, QStringLiteral("STORE: cannot write %1: another program removed the file while this write "
                                            "waited for it; this write has changed nothing\non")
                                 .arg(file));
            EXPECT_FALSE(QFileInfo::exists(file));
        } else {
            EXPECT_EQ(r.out, "on") << r.err.toStdString();
            EXPECT_TRUE(read_all(file).contains("<string>0.000000</string>")) << "not in the file at the name: "
                                                                               << read_all(file).toStdString();
        }
        EXPECT_EQ(names_in(folder, {}), c.removed && !c.sticky ? QStringList() : QStringList{"f.txt"});
    }
}

// STORE to a descriptor's name ("/dev/fd/7", a file the run's shell opened for it) writes the file the
// descriptor leads to, at that file's own name. The first STORE puts a new file there; from then on the
// descriptor holds the old one, which has no name any more (its link reads "fd.txt (deleted)"): the second
// STORE is refused with the reason, and no file of that made-up name appears.
TEST_F(Destinations, AStoreToADescriptorsNameWritesTheFileAtItsNameOrIsRefused)
{
    const QString folder = at("descriptor"), file = folder + QStringLiteral("/fd.txt"), script = folder + QStringLiteral("/fd.tcl");
    ASSERT_TRUE(QDir().mkpath(folder));
    write_all(file, "before\n");
    write_all(script, "SET ALEN a1, 3\nSTORE \"/dev/fd/7\", 65536*1+2\nPRINT \"first\\n\"\n"
                      "SET ALEN a1, 4\nSTORE \"/dev/fd/7\", 65536*1+2\nPRINT \"second\"\nEND\n");
    const auto [status, out] = run_program(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$1\" 7<\"$2\""),
                                                                       tclrun_support::tclrun_path, script, file});
    EXPECT_EQ(status, 0) << out.toStdString();
    EXPECT_TRUE(read_all(file).contains("<string>0.000000</string>")) << read_all(file).toStdString();
    EXPECT_TRUE(out.startsWith("first\nSTORE: cannot write /dev/fd/7: it names a descriptor whose file no longer has a "
                               "name in the file system"))
        << out.toStdString();
    EXPECT_TRUE(out.endsWith("second")) << out.toStdString();
    EXPECT_EQ(names_in(folder, {}), (QStringList{"fd.tcl", "fd.txt"}));
}

// A file the script names by a relative name that begins with "-" ("-tsub", beside the script, in a sticky
// folder that also holds a folder "sub"), killed while it is written in place: the line the next write's
// reason gives, run through /bin/sh in the file's folder as it stands, copies the copy over the file (and
// nothing into sub/), and the write after it goes on.
TEST_F(InterruptedWrites, TheCopyLineRestoresAFileWhoseNameBeginsWithADash)
{
    // A relative name is the script's folder's: the test's own folder, made sticky.
    const QString sticky = tmp.path(), sub = at("sub"), file = at("-tsub");
    ASSERT_TRUE(QDir().mkpath(sub));
    own(sticky, 0, 01777);
    own(sub, 0, 0777);
    const QStringList launcher = another_user::setpriv();
    const QByteArray old = QByteArray("an old line of the file\n").repeated(100000);
    const Interrupted w = interrupt(
        launcher, file, sticky,
        [&] {
            write_all(file, old);
            own(file, 0, 0666);
        },
        QStringLiteral("-tsub"));
    ASSERT_FALSE(w.copy.isEmpty());
    const QString script = QStringLiteral("FCOPY \"/source.txt\", \"-tsub\"\nPRINT \"on\"\nEND\n");
    RunResult r = run_as(launcher, script, tmp.path());
    const QString advice = advice_in(r.out);
    EXPECT_EQ(advice, QStringLiteral("cp -- %1 '-tsub'").arg(shell_word(QStringLiteral("./") + QFileInfo(w.copy).fileName())))
        << r.out.toStdString();
    QProcess shell;
    shell.setWorkingDirectory(sticky);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), advice});
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_TRUE(read_all(file) == w.source) << "the file holds the copy's content";
    EXPECT_EQ(names_in(sub, {}), QStringList()) << "nothing went into sub/";
    r = run_as(launcher, script, tmp.path());
    EXPECT_EQ(r.out, "on") << r.err.toStdString();
    EXPECT_EQ(read_all(file), read_all(at("source.txt")));
    EXPECT_EQ(names_in(sticky, {QStringLiteral("*.kept"), QStringLiteral("*.part")}), QStringList());
}

// A user whose home takes no copy keeps the copy of a write in place in the temporary folder, in a fresh
// folder of the user's own ("kolvenrast-unfinished-<uid>-XXXXXX", made by an earlier write) where another
// user had made "kolvenrast-unfinished-<uid>" first. A run killed while it writes leaves its copy there;
// once the other user's folder has gone, the next write still finds the copy and is refused naming it, and
// after the line the reason gives the write goes on and the copy goes. So too once a write of another file
// has made the usual folder the user's own since.
TEST_F(InterruptedWrites, ACopyInAFreshFolderIsToldOnceTheOtherUsersFolderHasGone)
{
    struct Case {
        const char *what;
        bool another_write; // a write of another file between the other user's folder going and the next write
    } const cases[] = {
        {"the next write", false},
        {"after a write of another file", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A home of root's, where nobody may make no folder, and a temporary folder of the case's own.
        const QString roots = at("roots"), temp = at(c.another_write ? "temp-after" : "temp");
        for (const QString &folder : {roots, temp})
            ASSERT_TRUE(QDir().mkpath(folder));
        own(roots, 0, 0755);
        own(temp, 0, 01777);
        environment = [roots, temp](QProcessEnvironment &env) {
            env.insert(QStringLiteral("HOME"), roots);
            env.insert(QStringLiteral("TMPDIR"), temp);
        };
        const QString usual = temp + QStringLiteral("/kolvenrast-unfinished-%1").arg(NOBODY);
        const QString fresh = usual + QStringLiteral("-Ab12Cd");
        for (const QString &folder : {usual, fresh})
            ASSERT_TRUE(QDir().mkpath(folder));
        own(fresh, NOBODY, 0700);
        const QString file = at("locked/f.txt");
        const QByteArray old = QByteArray("an old line of the file\n").repeated(100000);
        const Interrupted w = interrupt(another_user::setpriv(), file, fresh, [&] { locked_file(tmp.path(), old); });
        ASSERT_FALSE(w.copy.isEmpty());
        ASSERT_TRUE(QDir(usual).removeRecursively());
        if (c.another_write) {
            // A write in place of another file, whose copy the usual folder takes.
            const QString other = at("locked/other.txt");
            write_all(other, "another file\n");
            own(other, NOBODY, 0644);
            const RunResult r =
                run_as_nobody(QStringLiteral("FCOPY \"/source.txt\", \"/locked/other.txt\"\nPRINT \"on\"\nEND\n"), tmp.path());
            EXPECT_EQ(r.out, "on") << r.err.toStdString();
            ASSERT_EQ(owner_of(usual).uid, NOBODY) << "the write of another file made the usual folder";
        }

        expect_next_write_names_its_copy(file, w, fresh);
    }
}

// Takes every inode of the file system that holds folder but keep, with empty files of root's named
// ".inode-N"; false when it does not end full.
bool take_inodes(const QString &folder, int keep)
{
    QList<QByteArray> made;
    for (int i = 0;; ++i) {
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("/.inode-%1").arg(i));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno != ENOSPC)
                return false;
            break;
        }
        ::close(fd);
        made.append(name);
    }
    for (int i = 0; i < keep && !made.isEmpty(); ++i)
        ::unlink(made.takeLast().constData());
    return true;
}

// Gives back the inodes take_inodes took in folder.
void give_inodes(const QString &folder)
{
    for (const QString &name : QDir(folder).entryList({QStringLiteral(".inode-*")}, QDir::Files | QDir::Hidden))
        ASSERT_TRUE(QFile::remove(folder + QLatin1Char('/') + name));
}

// While another user holds the name "kolvenrast-unfinished-<uid>" in the temporary folder, a write in place
// whose home takes no copy makes a fresh folder of the user's own there, and a run killed while it writes
// the next file in place leaves its copy in that folder. Whatever has become of the usual name since, and
// whether or not a note of the fresh folder could be made, the next write of that file names the copy, and
// after the line the reason gives the write goes on and the copy goes:
// - the usual folder became the user's own with no note of the fresh folder in it (made by a plain mkdir,
//   given by its owner, or left by an earlier release), the home holding the user's list of fresh folders;
// - the usual folder was made by a write with one inode left in the temporary folder, in a home of root's
//   (no place for a list);
// - the home had no inode left for the fresh folder's note when the fresh folder was made.
TEST_F(InterruptedWrites, ACopyInAFreshFolderIsToldWhateverBecameOfItsNote)
{
    enum Kind { PlainMkdir, LastInodeInTemp, NoInodeInHome };
    struct Case {
        const char *what;
        Kind kind;
    } const cases[] = {
        {"a usual folder of the user's own without notes", PlainMkdir},
        {"the usual folder made with one inode left", LastInodeInTemp},
        {"no inode in the home for the note", NoInodeInHome},
    };
    const QByteArray old = QByteArray("an old line of the file\n").repeated(100000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TmpfsMount> mounted;
        QString home, temp;
        switch (c.kind) {
        case PlainMkdir:
            // nobody's home, whose kept folder takes no copy (read-only) while the state folder beside it may
            // hold more.
            home = at("home-a");
            temp = at("temp-a");
            ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.local/state/kolvenrast/unfinished")));
            for (const char *part : {"", "/.local", "/.local/state", "/.local/state/kolvenrast"})
                own(home + QLatin1String(part), NOBODY, 0755);
            own(home + QStringLiteral("/.local/state/kolvenrast/unfinished"), NOBODY, 0500);
            break;
        case LastInodeInTemp:
            mounted = std::make_unique<TmpfsMount>("size=1g,nr_inodes=64");
            if (!mounted->ok())
                GTEST_SKIP() << "mounting a tmpfs needs root";
            home = at("roots"); // where nobody may make no folder
            temp = mounted->path();
            break;
        case NoInodeInHome:
            mounted = std::make_unique<TmpfsMount>("size=16m,nr_inodes=32");
            if (!mounted->ok())
                GTEST_SKIP() << "mounting a tmpfs needs root";
            home = mounted->path();
            temp = at("temp-c");
            break;
        }
        for (const QString &folder : {home, temp})
            ASSERT_TRUE(QDir().mkpath(folder));
        own(temp, 0, 01777);
        if (c.kind == LastInodeInTemp)
            own(home, 0, 0755);
        if (c.kind == NoInodeInHome)
            own(home, NOBODY, 0755);
        environment = [home, temp](QProcessEnvironment &env) {
            env.insert(QStringLiteral("HOME"), home);
            env.insert(QStringLiteral("TMPDIR"), temp);
        };
        const QString usual = temp + QStringLiteral("/kolvenrast-unfinished-%1").arg(NOBODY);
        ASSERT_TRUE(QDir().mkpath(usual)); // root's
        const QString file = locked_file(tmp.path(), old);
        const QString other = at("locked/g.txt");
        const QString write_other = QStringLiteral("FCOPY \"/source.txt\", \"/locked/g.txt\"\nPRINT \"on\"\nEND\n");
        write_all(other, old);
        own(other, NOBODY, 0644);
        if (c.kind == NoInodeInHome) {
            // A first write in place, whose copy the home took, has made the home's state folder and its
            // list; then the home's inodes run out.
            const RunResult r = run_as_nobody(write_other, tmp.path());
            ASSERT_EQ(r.out, "on") << r.err.toStdString();
            ASSERT_TRUE(QFileInfo(home + QStringLiteral("/.local/state/kolvenrast/unfinished-in-temp")).isDir());
            ASSERT_TRUE(take_inodes(home, 0));
        }

        // A write in place of another file makes the fresh folder; the run killed while it writes the file
        // in place leaves its copy there.
        RunResult r = run_as_nobody(write_other, tmp.path());
        ASSERT_EQ(r.out, "on") << r.err.toStdString();
        const QStringList made = QDir(temp).entryList({QStringLiteral("kolvenrast-unfinished-%1-*").arg(NOBODY)}, QDir::Dirs | QDir::Hidden);
        ASSERT_EQ(made.size(), 1) << made.join(' ').toStdString();
        const QString fresh = temp + QLatin1Char('/') + made.first();
        const Interrupted w = interrupt(another_user::setpriv(), file, fresh, [&] { locked_file(tmp.path(), old); });
        ASSERT_FALSE(w.copy.isEmpty());

        // The other user's folder goes, and the usual name becomes what the case says.
        ASSERT_TRUE(QDir(usual).removeRecursively());
        if (c.kind == PlainMkdir) {
            ASSERT_TRUE(QDir().mkpath(usual));
            own(usual, NOBODY, 0700);
        }
        if (c.kind == LastInodeInTemp) {
            ASSERT_TRUE(take_inodes(temp, 1));
            (void)run_as_nobody(write_other, tmp.path()); // refused for want of room, or not
            give_inodes(temp);
        }

        expect_next_write_names_its_copy(file, w, fresh);
        if (c.kind == NoInodeInHome)
            give_inodes(home);
    }
}

// A fresh folder that no later write could find is never used: with the usual name another user's and a
// home whose kept folder takes no copy, where the list of fresh folders can take no note (it cannot be
// written) and its mark of the temporary folder cannot go either, the write in place is refused saying
// so, the file as it was and no fresh folder left; once the list may be written, the same write is made.
TEST_F(AsAnotherUser, AFreshFolderNoWriteCouldFindIsNotUsed)
{
    const QString home = at("home-list"), temp = at("temp-list");
    const QString state = nobodys_home(home, temp, 0500);
    const QString list = state + QStringLiteral("/unfinished-in-temp");
    environment = [home, temp](QProcessEnvironment &env) {
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("TMPDIR"), temp);
    };
    const QString usual = temp + QStringLiteral("/kolvenrast-unfinished-%1").arg(NOBODY);
    ASSERT_TRUE(QDir().mkpath(usual)); // root's
    const QByteArray old = "the file before\n";
    const QString file = locked_file(tmp.path(), old);
    const QString script = QStringLiteral("FCOPY \"/source.txt\", \"/locked/f.txt\"\nPRINT \"on\"\nEND\n");
    // A write in place whose copy the home takes makes the list (and marks the temporary folder).
    const QString taken = at("locked/taken.txt");
    write_all(taken, old);
    own(taken, NOBODY, 0644);
    own(state + QStringLiteral("/unfinished"), NOBODY, 0700);
    RunResult r = run_as_nobody(QStringLiteral("FCOPY \"/source.txt\", \"/locked/taken.txt\"\nPRINT \"on\"\nEND\n"), tmp.path());
    ASSERT_EQ(r.out, "on") << r.err.toStdString();
    ASSERT_EQ(owner_of(list).uid, NOBODY);
    own(state + QStringLiteral("/unfinished"), NOBODY, 0500);
    const auto fresh_folders = [&] {
        return QDir(temp).entryList({QStringLiteral("kolvenrast-unfinished-%1-*").arg(NOBODY)}, QDir::Dirs | QDir::Hidden);
    };

    own(list, NOBODY, 0500);
    r = run_as_nobody(QStringLiteral("SET ALEN a1, 3\nSTORE \"/locked/f.txt\", 65536*1+2\nPRINT \"on\"\nEND\n"), tmp.path());
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
    EXPECT_EQ(r.out, QStringLiteral("STORE: cannot write %1: no copy of the new content can be kept in %2/unfinished: %3, nor "
                                    "in %4: it belongs to another user, nor in %4-XXXXXX: its note cannot be kept in %5: %3\non")
                         .arg(file, state, denied, usual, list))
        << r.err.toStdString();
    EXPECT_EQ(read_all(file), old);
    EXPECT_EQ(fresh_folders(), QStringList());

    own(list, NOBODY, 0700);
    r = run_as_nobody(script, tmp.path());
    EXPECT_EQ(r.out, "on") << r.err.toStdString();
    EXPECT_EQ(read_all(file), read_all(at("source.txt")));
    EXPECT_EQ(fresh_folders().size(), 1);
}

// TMPDIR naming a folder that is not there (or a file): there is no temporary folder, and none is made or
// tried in its stead (the root of the file system, which the empty path Qt gives for it would make of it).
// Root's save of an existing file makes nothing at the root. A write in place whose home takes no copy,
// and one longer than memory holds, are refused saying why, the file as it was.
TEST_F(AsAnotherUser, ATemporaryPathThatIsNoFolderIsNoTemporaryFolder)
{
    const QString roots = at("roots"); // a home of root's, where nobody may make no folder
    ASSERT_TRUE(QDir().mkpath(roots));
    own(roots, 0, 0755);
    const QString not_a_folder = at("not-a-folder");
    write_all(not_a_folder, "a file\n");
    const QByteArray old = "the file before\n";
    const QString file = locked_file(tmp.path(), old);
    write_all(at("big.bin"), QByteArray("new content ").repeated(2 << 20)); // 24 MB: more than memory holds
    const QString at_root = QStringLiteral("/kolvenrast-unfinished-0");
    struct stat st {};
    const bool root_had_it = ::lstat(QFile::encodeName(at_root).constData(), &st) == 0;
    for (const QString &temp : {at("no-such-folder"), not_a_folder}) {
        SCOPED_TRACE(temp.toStdString());
        QString home = roots;
        environment = [&home, temp](QProcessEnvironment &env) {
            env.insert(QStringLiteral("HOME"), home);
            env.insert(QStringLiteral("TMPDIR"), temp);
        };
        const QString none = QStringLiteral("TMPDIR names %1, which is not a folder").arg(temp);

        const QString roots_file = at("r.txt");
        write_all(roots_file, old);
        RunResult r = run_as({}, QStringLiteral("FCOPY \"/source.txt\", \"/r.txt\"\nPRINT \"on\"\nEND\n"), tmp.path());
        EXPECT_EQ(r.out, "on") << r.err.toStdString();
        EXPECT_EQ(read_all(roots_file), read_all(at("source.txt")));
        if (!root_had_it) {
            EXPECT_NE(::lstat(QFile::encodeName(at_root).constData(), &st), 0) << "a folder was made at the root";
            ::rmdir(QFile::encodeName(at_root).constData());
        }

        r = run_as_nobody(QStringLiteral("SET ALEN a1, 3\nSTORE \"/locked/f.txt\", 65536*1+2\nPRINT \"on\"\nEND\n"), tmp.path());
        EXPECT_EQ(r.out, QStringLiteral("STORE: cannot write %1: no copy of the new content can be kept in %2/.local/state/"
                                        "kolvenrast/unfinished: %3, nor in a temporary folder: there is none (%4)\non")
                             .arg(file, roots, QString::fromLocal8Bit(std::strerror(EACCES)), none))
            << r.err.toStdString();
        EXPECT_EQ(read_all(file), old);
        // AEXPORT tells the same reason, as STORE does, before its file error.
        r = run_as_nobody(QStringLiteral("SET ALEN a1, 3\nAEXPORT \"/locked/f.txt\", 1, 0, 0\nPRINT \"on\"\nEND\n"), tmp.path());
        EXPECT_EQ(r.out, QStringLiteral("AEXPORT: cannot write %1: no copy of the new content can be kept in %2/.local/state/"
                                        "kolvenrast/unfinished: %3, nor in a temporary folder: there is none (%4)\n")
                             .arg(file, roots, QString::fromLocal8Bit(std::strerror(EACCES)), none))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("File IO error"))) << r.err.toStdString();
        EXPECT_EQ(read_all(file), old);

        home = at("home"); // takes the copy
        r = run_as_nobody(QStringLiteral("FCOPY \"/big.bin\", \"/locked/f.txt\"\nPRINT \"on\"\nEND\n"), tmp.path());
        EXPECT_EQ(r.out, QStringLiteral("FCOPY: cannot write %1: there is no temporary folder to hold the part of the new "
                                        "content that memory does not (%2); this write has changed nothing\n")
                             .arg(file, none))
            << r.err.toStdString();
        EXPECT_EQ(read_all(file), old);
    }
}

// A user whose home takes no copy (read-only) keeps the copy of a write in place in the temporary folder,
// in "kolvenrast-unfinished-<uid>". A folder of that name that is not the user's own (another user made it
// first, or it is a symbolic link) does not stop the write: the copy goes to a fresh folder of the user's
// own beside it, the other folder (or the link's) gets nothing, and the file is written. When no folder
// takes the copy (the temporary folder full), the write is refused, naming each folder with its own
// reason, and the file stays as it was.
TEST_F(AsAnotherUser, TheCopyOfAWriteInPlaceFindsAFolderOfTheUsersOwn)
{
    TmpfsMount temp("size=1m");
    if (!temp.ok())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    ASSERT_EQ(::chmod(QFile::encodeName(temp.path()).constData(), 01777), 0);
    const QString roots = at("roots"); // a home of root's, where nobody may make no folder
    ASSERT_TRUE(QDir().mkpath(roots));
    ASSERT_EQ(::chmod(QFile::encodeName(roots).constData(), 0755), 0);
    environment = [&](QProcessEnvironment &env) {
        env.insert(QStringLiteral("HOME"), roots);
        env.insert(QStringLiteral("TMPDIR"), temp.path());
    };
    const QString elsewhere = at("home/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    own(elsewhere, NOBODY, 0700);
    const QByteArray old = "the file before\n";
    const QString file = locked_file(tmp.path(), old);
    const QString usual = temp.filePath(QStringLiteral("kolvenrast-unfinished-%1").arg(NOBODY));
    const QString home_refusal = roots + QStringLiteral("/.local/state/kolvenrast/unfinished: ") +
                                 QString::fromLocal8Bit(std::strerror(EACCES));
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    struct Case {
        const char *what;
        std::function<void()> prepare;
        bool full;
        QString refused; // the reason, up to the fresh folder's name (empty: written)
    } const cases[] = {
        {"another user's folder", [&] { ASSERT_TRUE(QDir().mkpath(usual)); }, false, QString()},
        {"a symbolic link", [&] { ASSERT_TRUE(QFile::link(elsewhere, usual)); }, false, QString()},
        {"a full temporary folder", [] {}, true,
         QStringLiteral("no copy of the new content can be kept in %1, nor in %2: %3").arg(home_refusal, usual, full)},
        {"another user's folder, full", [&] { ASSERT_TRUE(QDir().mkpath(usual)); }, true,
         QStringLiteral("no copy of the new content can be kept in %1, nor in %2: it belongs to another user, nor in %2-")
             .arg(home_refusal, usual)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_all(file, old);
        c.prepare();
        if (c.full) {
            ASSERT_TRUE(temp.fill());
        }
        const RunResult r = run_as_nobody(QStringLiteral("SET ALEN a1, 3\nSTORE \"/locked/f.txt\", 65536*1+2\nPRINT \"on\"\nEND\n"),
                                          tmp.path());
        const QStringList fresh = QDir(temp.path()).entryList({QStringLiteral("kolvenrast-unfinished-*-*")},
                                                              QDir::AllEntries | QDir::Hidden | QDir::System);
        if (c.refused.isEmpty()) {
            EXPECT_EQ(r.out, "on") << r.err.toStdString();
            EXPECT_TRUE(read_all(file).contains("<string>0.000000</string>")) << read_all(file).toStdString();
            ASSERT_EQ(fresh.size(), 1) << fresh.join(' ').toStdString();
            const QString folder = temp.filePath(fresh.first());
            EXPECT_EQ(owner_of(folder).uid, NOBODY);
            EXPECT_EQ(owner_of(folder).mode, mode_t(0700));
            EXPECT_EQ(names_in(folder, {}), QStringList()) << "the copy went once the file was whole";
        } else {
            const QString told = QStringLiteral("STORE: cannot write %1: %2").arg(file, c.refused);
            EXPECT_TRUE(r.out.startsWith(told)) << r.out.toStdString() << "\n" << told.toStdString();
            EXPECT_TRUE(r.out.endsWith(QStringLiteral(": %1\non").arg(full))) << r.out.toStdString();
            EXPECT_EQ(read_all(file), old);
            EXPECT_EQ(fresh, QStringList()) << "a fresh folder that took nothing is not left";
        }
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        // The temporary folder as it was.
        for (const QString &name : QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            const QString path = temp.filePath(name);
            if (QFileInfo(path).isSymLink() || !QFileInfo(path).isDir())
                ASSERT_TRUE(QFile::remove(path)) << path.toStdString();
            else
                ASSERT_TRUE(QDir(path).removeRecursively()) << path.toStdString();
        }
    }
}

// The extended attributes of a file (getfattr's view): every writer that replaces a file gives the new one
// the attributes a user sets (user.*); one this user may not set (security.*, set by root) keeps the file
// where it is, written in place with all of them. OUTPUT and APPEND write in place anyway.
TEST_F(AsAnotherUser, ASaveKeepsTheExtendedAttributesOfTheFile)
{
    if (QStandardPaths::findExecutable(QStringLiteral("setfattr")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("getfattr")).isEmpty())
        GTEST_SKIP() << "setfattr and getfattr are not installed (package attr)";
    put_sources_in(tmp.path(), at("home"));
    const QString folder = at("home/x");
    ASSERT_TRUE(QDir().mkpath(folder));
    own(folder, NOBODY, 0755);
    const auto attributes = [](const QString &path) {
        QProcess p;
        p.start(QStringLiteral("getfattr"), {QStringLiteral("--absolute-names"), QStringLiteral("-d"), QStringLiteral("-m"),
                                             QStringLiteral("-"), QStringLiteral("-e"), QStringLiteral("hex"), path});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return QStringLiteral("<getfattr failed: %1>").arg(QString::fromLocal8Bit(p.readAllStandardError()));
        QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.removeIf([](const QString &l) { return l.startsWith(QStringLiteral("# file:")); });
        return lines.join(QLatin1Char('\n'));
    };
    const QByteArray old = QByteArray("a file of an earlier run\n").repeated(40);
    struct Case {
        const char *what;
        QStringList set; // setfattr's arguments, before the file
        bool in_place;   // nobody cannot give the replacement these
    } const cases[] = {
        {"user attributes", {QStringLiteral("-n"), QStringLiteral("user.origin"), QStringLiteral("-v"), QStringLiteral("lab 3")}, false},
        {"an attribute only root sets", {QStringLiteral("-n"), QStringLiteral("security.kolv"), QStringLiteral("-v"), QStringLiteral("kept")}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < std::size(WRITERS); ++i) {
            SCOPED_TRACE(WRITERS[i].what);
            const QString name = QStringLiteral("f%1").arg(i);
            const QString file = folder + QLatin1Char('/') + name;
            write_all(file, old);
            own(file, NOBODY, 0644);
            auto [status, words] = run_program(QStringLiteral("setfattr"), c.set + QStringList{file});
            ASSERT_EQ(status, 0) << words.toStdString();
            std::tie(status, words) = run_program(QStringLiteral("setfattr"), {QStringLiteral("-n"), QStringLiteral("user.note"),
                                                                              QStringLiteral("-v"), QStringLiteral("0x00ff10"), file});
            ASSERT_EQ(status, 0) << words.toStdString();
            const QString before = attributes(file);
            ASSERT_TRUE(before.contains(QStringLiteral("user.note"))) << before.toStdString();
            const ino_t inode = inode_of(file);
            const RunResult r = run_as_nobody(script_for(WRITERS[i], QStringLiteral("x/") + name), at("home"));
            EXPECT_EQ(r.out, "end") << r.err.toStdString();
            EXPECT_NE(read_all(file), old);
            EXPECT_EQ(attributes(file), before);
            if (c.in_place) {
                EXPECT_EQ(inode_of(file), inode);
            }
            ASSERT_TRUE(QFile::remove(file));
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
            << "nothing left beside the files";
    }
}

// A folder renamed while a file is written into it: the write fails with the system's reason, and the
// work file goes from the folder under its new name, for the whole-file writer (STORE) as for the
// writers that build their file under its work name themselves (an archive, a converter). The run is
// held (SIGSTOP) the moment its work file is first written, while the folder is renamed.
TEST_F(Destinations, AFolderRenamedWhileItsFileIsWrittenKeepsNoWorkFile)
{
    const QString gone = QString::fromLocal8Bit(std::strerror(ENOENT));
    struct Case {
        const char *name;    // the file written in d
        const char *before;  // run first, %1 the values, %2 a thousandth of them
        const char *script;  // writes into d, %1 the values
        QString told;        // what the run prints
    };
    const Case cases[] = {
        {"d.txt", "", "SET ALEN a1, %1\nSTORE \"/d/d.txt\", 65536*1+2\n",
         QStringLiteral("STORE: cannot write ") + at("d/d.txt") + QStringLiteral(": ") + gone + QLatin1Char('\n')},
        {"d.zip", "SET ALEN a1, %1\nFOR b1 1 %1 1\na1[b1] = b1\nNEXT\nAEXPORT \"/big.txt\", 1\n",
         "ZIPN \"/d/d.zip\"\nZIPA \"/big.txt\", \"big.txt\"\nZIPC\n",
         QStringLiteral("ZIPC: the archive ") + at("d/d.zip") + QStringLiteral(" was not written: ") + gone +
             QStringLiteral("; the file there is left as it was\n")},
        {"d.edf", "NZDDF \"/r.zdd\", 1000, %2, \"ECG\", 1000, 1, 1, 0, 1, 1, \"mV\"\n",
         "ZDD2EDF \"/r.zdd\", \"/d/d.edf\"\n",
         QStringLiteral("ZDD2EDF: ") + at("r.zdd") + QStringLiteral(" not converted to ") + at("d/d.edf") +
             QStringLiteral(": the EDF file cannot be written: ") + gone + QLatin1Char('\n')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool renamed = false;
        for (int values = 20000; values <= 20480000 && !renamed; values *= 4) {
            QDir(at("e")).removeRecursively();
            QDir(at("d")).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(at("d")));
            const auto with_values = [values](const char *text) {
                return QString::fromUtf8(text)
                    .replace(QStringLiteral("%1"), QString::number(values))
                    .replace(QStringLiteral("%2"), QString::number(values / 1000));
            };
            if (*c.before) {
                ASSERT_EQ(run(with_values(c.before) + QStringLiteral("END\n")).status, 0);
            }
            const int watch = ::inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(at("d")).constData(), IN_MODIFY), 0);
            Tclrun t(tmp);
            t.start(QStringLiteral("DEFINE PATH \"%1\"\n").arg(tmp.path()) + with_values(c.script) +
                    QStringLiteral("PRINT \"on\"\nEND\n"));
            alignas(struct inotify_event) char events[4096];
            const ssize_t n = ::read(watch, events, sizeof events); // the first write to the work file
            ::close(watch);
            ASSERT_GT(n, 0);
            ::kill(pid_t(t.processId()), SIGSTOP);
            ASSERT_TRUE(QDir().rename(at("d"), at("e")));
            const QStringList there = QDir(at("e")).entryList(QDir::Files | QDir::Hidden);
            renamed = there.size() == 1 && there.first().startsWith(QLatin1String(c.name) + QLatin1Char('.')) &&
                      there.first().endsWith(QStringLiteral(".part"));
            ::kill(pid_t(t.processId()), SIGCONT);
            const RunResult r = t.finish();
            if (!renamed) {
                std::fprintf(stderr, "the run of %d values ended before it was held\n", values);
                continue; // the run was faster than the test: again with more to write
            }
            EXPECT_EQ(r.out, c.told + QStringLiteral("on"));
            EXPECT_EQ(QDir(at("e")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                      QStringList()) << "no work file left behind";
        }
        EXPECT_TRUE(renamed) << "the run never held while it wrote";
    }
}

// A UZIPA killed (kill -9) while it extracts leaves the work files of the entries it had written; the next
// UZIPA of the archive removes every one of them as it writes the entries beside them, and leaves the work
// file of a program that still runs. The archive is written by python3's zipfile.
TEST_F(Destinations, AKilledUzipasWorkFilesGoWithTheNextUzipa)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                 "    for i in range(6000):\n"
                                 "        z.writestr('%05d.bin' % i, (b'%d ' % i) * (200 + i % 50))\n"),
                  at("big.zip")});
    ASSERT_TRUE(python.waitForFinished(600000)); // minutes on a loaded machine
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    ASSERT_TRUE(QDir().mkpath(at("x")));
    write_all(at("x/00001.bin.1-abcdef.part"), "a work file of a program that runs"); // process 1 always runs
    const QString script = QStringLiteral("DEFINE PATH \"%1\"\nUZIPN \"/big.zip\"\nUZIPA \"/x\", 1\nUZIPC\nPRINT \"end\"\nEND\n")
                               .arg(tmp.path());
    const auto work_files = [this] {
        return QDir(at("x")).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    };
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(at("x")).constData(), IN_CREATE), 0);
    Tclrun killed(tmp);
    killed.start(script);
    // Held once hundreds of entries wait as work files, then killed.
    int made = 0;
    alignas(struct inotify_event) char events[65536];
    while (made < 500) {
        const ssize_t n = ::read(watch, events, sizeof events);
        ASSERT_GT(n, 0);
        for (const char *e = events; e < events + n;) {
            const auto *ev = reinterpret_cast<const struct inotify_event *>(e);
            made += ev->len > 0 && QByteArray(ev->name).endsWith(".part") ? 1 : 0;
            e += sizeof(struct inotify_event) + ev->len;
        }
    }
    ::close(watch);
    ::kill(pid_t(killed.processId()), SIGKILL);
    EXPECT_EQ(killed.finish().status, -1);
    const QStringList left = work_files();
    ASSERT_GT(left.size(), 100) << "the killed run left work files";

    Tclrun next(tmp);
    const RunResult r = next.run(script);
    EXPECT_EQ(r.out, "end") << r.err.toStdString();
    EXPECT_EQ(work_files(), QStringList{"00001.bin.1-abcdef.part"});
    EXPECT_EQ(QDir(at("x")).entryList(QDir::Files).size(), 6001);
    EXPECT_EQ(read_all(at("x/05999.bin")), QByteArray("5999 ").repeated(200 + 5999 % 50));
}

// UZIPA puts every entry in place as the archive orders them, whatever it syncs together: a name that
// comes twice ends with its last entry (or its first with overwrite 0), an entry under a file that an
// earlier entry made is skipped with the reason, as is a name longer than the folder takes, and
// hundreds of entries all arrive with no work file left. The archive is written by python3's zipfile.
TEST_F(Destinations, UzipaPutsEntriesInPlaceInTheArchivesOrder)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, warnings, zipfile\nwarnings.simplefilter('ignore')\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                 "    z.writestr('twice.txt', 'first')\n"
                                 "    z.writestr('sub', 'a file')\n"
                                 "    z.writestr('sub/x.txt', 'under a file')\n"
                                 "    z.writestr('long/' + 'n' * 300 + '.txt', 'too long a name')\n"
                                 "    z.writestr('twice.txt', 'second')\n"
                                 "    for i in range(500):\n"
                                 "        z.writestr('many/m%d.txt' % i, str(i))\n"),
                  at("a.zip")});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QString longName = QStringLiteral("long/") + QString(300, u'n') + QStringLiteral(".txt");
    for (const int overwrite : {1, 0}) {
        SCOPED_TRACE(overwrite);
        const QString to = QStringLiteral("x%1").arg(overwrite);
        const RunResult r = run(QStringLiteral("UZIPN \"/a.zip\"\nUZIPA \"/%1\", %2\nUZIPC\nPRINT \"end\"\nEND\n").arg(to).arg(overwrite));
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, QStringLiteral("UZIPA: skipped the entry sub/x.txt (sub is not a folder)\n"
                                        "UZIPA: skipped the entry %1 (%2)\nend")
                             .arg(longName, QString::fromLocal8Bit(std::strerror(ENAMETOOLONG))));
        EXPECT_EQ(read_all(at(to + "/twice.txt")), overwrite ? "second" : "first");
        EXPECT_EQ(read_all(at(to + "/sub")), "a file");
        const QStringList many = QDir(at(to + "/many")).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(many.size(), 500);
        EXPECT_TRUE(many.filter(QStringLiteral(".part")).isEmpty());
        EXPECT_EQ(read_all(at(to + "/many/m499.txt")), "499");
        EXPECT_EQ(QDir(at(to)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                  (QStringList{"many", "sub", "twice.txt"}))
            << "no folder is made for an entry that is skipped";
    }
}

// With the usual name "kolvenrast-unfinished-<uid>" in the temporary folder another user's and a home whose
// kept folder takes no copy, a write in place needs a fresh folder of the user's own. The home holds the
// list of fresh folders, which marks the temporary folder looked through. While that list cannot be opened
// (its folder open to other users for a while, or a HOME naming a home that is not there, as one not
// mounted yet), a fresh folder could be neither noted nor its mark removed, and once the list is back no
// write would look for it: the write is refused saying why, the file as it was and no fresh folder made.
// Once the list can be opened again, the write makes its fresh folder, and the copy an interrupted write
// leaves there is named by the next write.
TEST_F(InterruptedWrites, AFreshFolderIsUsedOnlyWhereTheNextWriteCanFindIt)
{
    enum Closed { OpenToOthers, HomeNotThere };
    struct Case {
        const char *what;
        Closed closed;
        bool interrupted; // then, the list back, an interrupted write's copy in the fresh folder (once is enough)
    } const cases[] = {
        {"the list's folder open to other users", OpenToOthers, false},
        {"a HOME that is not there", HomeNotThere, true},
    };
    const QByteArray old = QByteArray("an old line of the file\n").repeated(100000);
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString home = at(QStringLiteral("home-%1").arg(n)), temp = at(QStringLiteral("temp-%1").arg(n)),
                      gone = at(QStringLiteral("gone-%1/home").arg(n));
        ++n;
        // The home's kept folder takes the first copy, which makes the list.
        const QString state = nobodys_home(home, temp, 0700);
        const QString list = state + QStringLiteral("/unfinished-in-temp");
        QString use_home = home;
        environment = [&use_home, temp](QProcessEnvironment &env) {
            env.insert(QStringLiteral("HOME"), use_home);
            env.insert(QStringLiteral("TMPDIR"), temp);
        };
        const QString file = locked_file(tmp.path(), old);
        const QString other = at("locked/g.txt");
        const QString write_other = QStringLiteral("FCOPY \"/source.txt\", \"/locked/g.txt\"\nPRINT \"on\"\nEND\n");
        write_all(other, old);
        own(other, NOBODY, 0644);
        // A write in place whose copy the home takes makes the list, which marks the temporary folder
        // looked through; then the home's kept folder takes no copy and another user takes the usual name.
        RunResult r = run_as_nobody(write_other, tmp.path());
        ASSERT_EQ(r.out, "on") << r.err.toStdString();
        ASSERT_TRUE(QFileInfo(list).isDir());
        own(state + QStringLiteral("/unfinished"), NOBODY, 0500);
        const QString usual = temp + QStringLiteral("/kolvenrast-unfinished-%1").arg(NOBODY);
        ASSERT_TRUE(QDir(usual).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(usual)); // root's
        const auto fresh_folders = [&] {
            return QDir(temp).entryList({QStringLiteral("kolvenrast-unfinished-%1-*").arg(NOBODY)}, QDir::Dirs | QDir::Hidden);
        };

        QString refusal;
        if (c.closed == OpenToOthers) {
            own(list, NOBODY, 0755);
            refusal = QStringLiteral("%1/unfinished: %2, nor in %3: it belongs to another user, nor in %3-XXXXXX: its note "
                                     "cannot be kept in %4: other users may enter it")
                          .arg(state, QString::fromLocal8Bit(std::strerror(EACCES)), usual, list);
        } else {
            use_home = gone;
            const QString not_there = QString::fromLocal8Bit(std::strerror(ENOENT));
            refusal = QStringLiteral("%1/.local/state/kolvenrast/unfinished: %2, nor in %3: it belongs to another user, nor "
                                     "in %3-XXXXXX: its note cannot be kept in %1/.local/state/kolvenrast/unfinished-in-temp: %2")
                          .arg(gone, not_there, usual);
        }
        r = run_as_nobody(QStringLiteral("SET ALEN a1, 3\nSTORE \"/locked/f.txt\", 65536*1+2\nPRINT \"on\"\nEND\n"), tmp.path());
        EXPECT_EQ(r.out, QStringLiteral("STORE: cannot write %1: no copy of the new content can be kept in %2\non").arg(file, refusal))
            << r.err.toStdString();
        EXPECT_EQ(read_all(file), old);
        EXPECT_EQ(fresh_folders(), QStringList()) << "a fresh folder no later write would look for";

        // The list back: a write makes the fresh folder, a run killed while it writes the file leaves its
        // copy there, and the next write names it.
        own(list, NOBODY, 0700);
        use_home = home;
        if (!c.interrupted)
            continue;
        r = run_as_nobody(write_other, tmp.path());
        ASSERT_EQ(r.out, "on") << r.err.toStdString();
        const QStringList made = fresh_folders();
        ASSERT_EQ(made.size(), 1) << made.join(' ').toStdString();
        const QString fresh = temp + QLatin1Char('/') + made.first();
        const Interrupted w = interrupt(another_user::setpriv(), file, fresh, [&] { locked_file(tmp.path(), old); });
        ASSERT_FALSE(w.copy.isEmpty());
        expect_next_write_names_its_copy(file, w, fresh);
        EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("gone-%1").arg(n - 1)))) << "nothing made for the home that was not there";
    }
}

// A write makes nothing in the home but what keeps a copy: a write of an existing file that keeps none (one
// that replaces the file) leaves the home as it was, and a HOME naming a folder that is not there gets
// nothing made in its place, by such a write or by a write in place, which keeps its copy in the
// temporary folder. The writer here is one who could make the missing folders (root without its
// capabilities, the owner of the folder above them).
TEST_F(AsAnotherUser, AWriteMakesNothingInTheHomeButWhatKeepsItsCopy)
{
    const QStringList without_capabilities = {QStringLiteral("setpriv"), QStringLiteral("--inh-caps=-all"),
                                              QStringLiteral("--bounding-set=-all")};
    const QString bare = at("bare-home"), gone = at("gone/home"), temp = at("temp-root");
    for (const QString &folder : {bare, temp})
        ASSERT_TRUE(QDir().mkpath(folder));
    own(temp, 0, 0700);
    // Root's file in a folder of root's that takes no new file from root without its capabilities.
    const QString closed = at("closed");
    ASSERT_TRUE(QDir().mkpath(closed));
    const QString in_place = closed + QStringLiteral("/f.txt"), replaced = at("r.txt");
    write_all(in_place, "the file before\n");
    own(in_place, 0, 0644);
    own(closed, 0, 0555);
    const QString write_both =
        QStringLiteral("FCOPY \"/source.txt\", \"/r.txt\"\nFCOPY \"/source.txt\", \"/closed/f.txt\"\nPRINT \"on\"\nEND\n");
    struct Case {
        const char *what;
        QString home;
        QString script;
    } const cases[] = {
        {"a home that is there, a write that keeps no copy", bare, QStringLiteral("FCOPY \"/source.txt\", \"/r.txt\"\nPRINT \"on\"\nEND\n")},
        {"a HOME that is not there, both writes", gone, write_both},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_all(replaced, "the file before\n");
        const QString home = c.home;
        environment = [home, temp](QProcessEnvironment &env) {
            env.insert(QStringLiteral("HOME"), home);
            env.insert(QStringLiteral("TMPDIR"), temp);
        };
        const RunResult r = run_as(without_capabilities, c.script, tmp.path());
        EXPECT_EQ(r.out, "on") << r.err.toStdString();
        EXPECT_EQ(read_all(replaced), read_all(at("source.txt")));
        if (c.script == write_both) {
            EXPECT_EQ(read_all(in_place), read_all(at("source.txt")));
            EXPECT_EQ(owner_of(temp + QStringLiteral("/kolvenrast-unfinished-0")).mode, mode_t(0700)) << "the copy's folder";
        }
    }
    EXPECT_EQ(QDir(bare).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_FALSE(QFileInfo::exists(at("gone"))) << "a folder made for a home that is not there";
}

} // namespace
