// Writes into recordings as a user meets them, through tclrun: NZDDF over the recording of an earlier
// run replaces it only with a new recording that is whole, and notes and markers that a full disk or a
// folder that may not be written does not take are told, the recording kept as it was. The files are
// checked byte by byte against their layout, not read back through the workbench's own reader.
#include "tests/support/ReadOnlyRemount.h"
#include "tests/support/Tclrun.h"
#include "tests/support/TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

using tclrun_support::RunResult;
using tclrun_support::Tclrun;

// A recording of one channel of word samples, as NZDDF makes it: the 36-byte header, one 40-byte
// channel header, the filler, the zero samples, then the marker blocks the first load adds.
constexpr int HEADERS = 36 + 40 + 2;
constexpr int MARKER_BLOCKS = (10 + 2000) + (10 + 16); // MRK500, GLBMRK
constexpr int NOTES_BLOCK = 10 + 138000;               // NOTES1
constexpr int MARKERS_BLOCK = 10 + 20000;              // MRK5XX
constexpr int SETTINGS_BLOCK = 10 + 3200;              // CHPARS

QByteArray bytes_of(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

uint32_t be32(const QByteArray &b, int at)
{
    const auto *p = reinterpret_cast<const uint8_t *>(b.constData()) + at;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint16_t be16(const QByteArray &b, int at)
{
    const auto *p = reinterpret_cast<const uint8_t *>(b.constData()) + at;
    return uint16_t(p[0] << 8 | p[1]);
}

class RecordingWrites : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scripts.isValid()); }
    // The script goes beside the test's own files, never onto a disk a test fills.
    RunResult run(QString script, const QString &dir)
    {
        script.replace(QStringLiteral("DIR"), dir);
        Tclrun tclrun(scripts);
        return tclrun.run(script);
    }
    static QStringList entries(const QString &dir)
    {
        return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    QTemporaryDir scripts;
};

const char MAKE_RECORDING[] = "NZDDF \"DIR/rec.zdd\", 1000, 300, \"EEG\", 1000, 1, 1, 0, 1, 1, \"uV\"\n"
                              "SNOTE 1, 1500, \"eyes closed\", 0, 50\nSNOTE 1, 0, \"\", 0, 9995\nEND\n";

// A channel NZDDF refuses ends the run with the file error, and the recording of the earlier run at
// that name stays byte for byte: no header of a new recording is put over it first. A channel of a name
// of 6 characters and a unit of 3 is taken, and the new recording replaces the old one whole.
TEST_F(RecordingWrites, NzddfReplacesARecordingOnlyWithAWholeNewOne)
{
    QTemporaryDir dir;
    const QString rec = dir.filePath(QStringLiteral("rec.zdd"));
    ASSERT_EQ(run(MAKE_RECORDING, dir.path()).status, 0);
    const QByteArray old = bytes_of(rec);
    ASSERT_EQ(old.size(), HEADERS + 600000 + MARKER_BLOCKS + NOTES_BLOCK);
    const QStringList before = entries(dir.path());

    const char *const refused[] = {
        "NZDDF \"DIR/rec.zdd\", 300, 10, \"ECG\", 200, 1, 1, 0, 1, 1, \"mV\"",    // 200 Hz does not divide 300 Hz
        "NZDDF \"DIR/rec.zdd\", 100, 10, \"CHANNEL\", 100, 1, 1, 0, 1, 1, \"mV\"", // a name of 7 characters
        "NZDDF \"DIR/rec.zdd\", 100, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"volt\"",   // a unit of 4
        "NZDDF \"DIR/rec.zdd\", 0, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\"",       // no global rate
        "NZDDF \"DIR/rec.zdd\", 100, 10, \"ECG\", 0, 1, 1, 0, 1, 1, \"mV\"",       // no channel rate
    };
    for (const char *line : refused) {
        SCOPED_TRACE(line);
        const RunResult r = run(QString::fromLatin1(line) + QStringLiteral("\nPRINT \"went on\"\nEND\n"), dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.contains(QLatin1String("File IO error"))) << qPrintable(r.err);
        EXPECT_FALSE(r.out.contains(QLatin1String("went on")));
        EXPECT_TRUE(bytes_of(rec) == old) << "the recording of the earlier run is kept";
        EXPECT_EQ(entries(dir.path()), before) << "nothing left behind";
    }

    const RunResult made = run("NFORMAT = 1.0\nNZDDF \"DIR/rec.zdd\", 100, 10, \"CHAN01\", 50, 1, 1, 0, 1, 1, \"mVs\"\n"
                               "PRINT ZDD_CHNS, \" \", ZDD_NM[1], \" \", ZDD_UN[1]\nEND\n",
                               dir.path());
    EXPECT_EQ(made.status, 0) << qPrintable(made.err);
    EXPECT_EQ(made.out, QStringLiteral("1 CHAN01 mVs"));
    const QByteArray now = bytes_of(rec);
    ASSERT_EQ(now.size(), HEADERS + 1000 + MARKER_BLOCKS) << "500 word samples and the marker blocks";
    EXPECT_EQ(be16(now, 0), 0x4AFC);
    EXPECT_EQ(be16(now, 2), HEADERS) << "hdlen";
    EXPECT_EQ(uint8_t(now[7]), 1) << "one channel";
    EXPECT_EQ(be32(now, 8), uint32_t(HEADERS + 1000)) << "filelen";
    EXPECT_EQ(now.mid(36, 10), QByteArray("CHAN01mVs\0", 10));
    EXPECT_EQ(uint8_t(now[36 + 14]), 2) << "store divider of 50 Hz in 100 Hz";
    EXPECT_EQ(be32(now, 36 + 28), 1000u) << "F_CHALEN";
    EXPECT_EQ(now.mid(76, 2), "xx");
    EXPECT_EQ(now.mid(HEADERS, 1000), QByteArray(1000, '\0'));
    EXPECT_EQ(now.mid(HEADERS + 1000, 6), "MRK500");
    EXPECT_EQ(entries(dir.path()), before);
}

// On a disk with room for the old recording but not for a new one beside it, NZDDF ends the run with the
// file error and the 600 KB recording of the earlier run stays byte for byte.
TEST_F(RecordingWrites, NzddfOnANearlyFullDiskKeepsTheRecordingThere)
{
    TmpfsMount disk("size=1m");
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString rec = disk.filePath(QStringLiteral("rec.zdd"));
    ASSERT_EQ(run(MAKE_RECORDING, disk.path()).status, 0);
    const QByteArray old = bytes_of(rec);
    ASSERT_EQ(old.size(), HEADERS + 600000 + MARKER_BLOCKS + NOTES_BLOCK);
    const QStringList before = entries(disk.path());

    for (const char *line : {"NZDDF \"DIR/rec.zdd\", 1000, 300, \"EEG\", 1000, 1, 1, 0, 1, 1, \"uV\"",
                             "NZDDF \"DIR/rec.zdd\", 500, 600, \"RESP\", 500, 1, 1, 0, 1, 1, \"mV\""}) {
        SCOPED_TRACE(line);
        const RunResult r = run(QString::fromLatin1(line) + QStringLiteral("\nEND\n"), disk.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.contains(QLatin1String("File IO error"))) << qPrintable(r.err);
        EXPECT_TRUE(bytes_of(rec) == old);
        EXPECT_EQ(entries(disk.path()), before) << "no work file stays behind";
    }
}

// Notes, marker blocks and display settings that the disk does not take (a full disk, a folder mounted
// read-only) are told in one line with the system's reason, the run goes on without an error, and the
// recording stays whole: a block that went only part of the way is taken back. With room again the same
// script writes them.
TEST_F(RecordingWrites, NotesAndMarkersThatCannotBeWrittenAreTold)
{
    TmpfsMount disk("size=256k");
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString rec = disk.filePath(QStringLiteral("rec.zdd"));
    ASSERT_EQ(run("NZDDF \"DIR/rec.zdd\", 100, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\"\nEND\n", disk.path()).status, 0);
    const QByteArray old = bytes_of(rec);
    ASSERT_EQ(old.size(), HEADERS + 2000 + MARKER_BLOCKS);
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const QString readOnly = QString::fromLocal8Bit(std::strerror(EROFS));

    struct Case {
        const char *script;
        const char *told; // before the recording's name, ": " and the reason
    };
    const Case cases[] = {
        {"SNOTE 1, 1500, \"eyes closed\", 0, 50\nSNOTE 1, 0, \"\", 0, 9995", "SNOTE: cannot write the notes into "},
        {"b1 = 2500\nb2 = 40\ns1 = \"blink\"\nNOTES -1, 1, 1, 1, 2\nNOTES -1, 9996, 1, 1, 1",
         "NOTES: cannot write the notes into "},
        {"SETMRK 3, 1000\nSETMRK 4, 2001\nSETMRK 7, 0", "SETMRK: cannot write the markers into "},
    };
    // The channels' display settings, a block that the last page of the recording still holds on the
    // full disk: told on the read-only one.
    const Case settings{"SZDDHD", "SZDDHD: cannot write the display settings into "};
    const auto script = [](const char *body) {
        return QStringLiteral("LOAD ZDDFILE \"DIR/rec.zdd\"\n") + QString::fromLatin1(body) +
               QStringLiteral("\nPRINT \"went on\"\nEND\n");
    };
    ASSERT_TRUE(disk.fill());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        const RunResult r = run(script(c.script), disk.path());
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_TRUE(r.out.startsWith(QLatin1String(c.told) + rec + QStringLiteral(": ") + full)) << qPrintable(r.out);
        EXPECT_TRUE(r.out.endsWith(QLatin1String("went on"))) << qPrintable(r.out);
        EXPECT_FALSE(r.err.contains(QLatin1String("File IO error"))) << qPrintable(r.err);
        const QByteArray now = bytes_of(rec);
        // The marker blocks already in the file take the new markers in their place; nothing else moves.
        EXPECT_EQ(now.size(), old.size());
        EXPECT_TRUE(now.left(HEADERS + 2000) == old.left(HEADERS + 2000));
        EXPECT_EQ(now.mid(HEADERS + 2000, 6), "MRK500");
        EXPECT_EQ(now.mid(HEADERS + 2000 + 2010, 6), "GLBMRK");
    }
    ASSERT_TRUE(QFile::remove(disk.filePath(QStringLiteral(".filler"))));
    {
        ReadOnlyRemount locked(disk);
        if (locked.ok()) {
            const QByteArray kept = bytes_of(rec);
            for (const Case &c : {cases[0], settings}) {
                SCOPED_TRACE(c.script);
                const RunResult r = run(script(c.script), disk.path());
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.out, QLatin1String(c.told) + rec + QStringLiteral(": ") + readOnly +
                                     QStringLiteral("\nwent on"));
                EXPECT_TRUE(bytes_of(rec) == kept);
            }
        }
    }
    for (const Case &c : {cases[0], cases[1], cases[2], settings}) {
        SCOPED_TRACE(c.script);
        const RunResult r = run(script(c.script), disk.path());
        EXPECT_EQ(r.status, 0) << qPrintable(r.out) << qPrintable(r.err);
        EXPECT_EQ(r.out, QStringLiteral("went on"));
    }
    // The notes block is added once and then written in its place; the markers block and the channels'
    // display settings are added.
    const QByteArray now = bytes_of(rec);
    ASSERT_EQ(now.size(), old.size() + NOTES_BLOCK + MARKERS_BLOCK + SETTINGS_BLOCK);
    EXPECT_EQ(now.mid(old.size(), 6), "NOTES1");
    EXPECT_EQ(now.mid(old.size() + 10, 4), QByteArray::fromHex("000005dc")) << "the first note at 1500 ms";
    EXPECT_EQ(now.mid(old.size() + NOTES_BLOCK, 6), "MRK5XX");
    EXPECT_EQ(now.mid(old.size() + NOTES_BLOCK + 10, 8), QByteArray::fromHex("000003e8000007d1"));
    EXPECT_EQ(now.mid(old.size() + NOTES_BLOCK + MARKERS_BLOCK, 10), QByteArray("CHPARS\0\0\x0c\x80", 10));
}

} // namespace
