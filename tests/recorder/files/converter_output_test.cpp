// The converters' output file: the destination changes only by a complete rename, the work file never
// stays behind, a replaced file's permissions carry over, and refused destinations stay as they were.
#include "recorder/files/bulk_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives each test its own temporary folder and helpers to fill, read and list it. The tests take a
// ConverterOutput through open, writing to file() and commit; leaving its scope without a commit
// stands for a failed conversion. The folder is then listed, which shows both the destination and
// any work file left over.
class ConverterOutputTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;

    QString path(const char *name) const { return tmp.filePath(QString::fromLatin1(name)); }
    // Hidden and system entries are included so that a leftover cannot go unnoticed under a dot
    // name. Subfolders are not listed.
    QStringList entries() const { return QDir(tmp.path()).entryList(QDir::Files | QDir::System | QDir::Hidden); }
    // A failed ASSERT here only returns from put; the test is marked as failed but runs on.
    static void put(const QString &p, const QByteArray &bytes)
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // The marker text keeps a missing file distinct from an empty one.
    static QByteArray read_all(const QString &p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The && matters: file() is used only once open() has succeeded. A short write also counts as
    // failure.
    static bool write(ConverterOutput &out, const QByteArray &bytes)
    {
        return out.open() && out.file().write(bytes) == bytes.size();
    }
};

TEST_F(ConverterOutputTest, NewAndReplacedDestinationsGetTheWholeFile)
{
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replacing" : "new name");
        const QString dest = path("out.edf");
        // Clears what the first pass committed, so each pass starts from a known state.
        QFile::remove(dest);
        if (existing) {
            put(dest, "old content, longer than the new one");
            QFile::setPermissions(dest, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        }
        {
            // The inner scope ends the object's life before the folder is listed, so its cleanup
            // is covered too.
            ConverterOutput out(dest);
            ASSERT_TRUE(write(out, "new"));
            out.written();
            EXPECT_EQ(read_all(dest), existing ? QByteArray("old content, longer than the new one") : "<missing>")
                << "the destination changes only at the commit";
            ASSERT_TRUE(out.commit());
        }
        EXPECT_EQ(read_all(dest), "new");
        EXPECT_EQ(entries(), QStringList{"out.edf"}) << "no work file stays behind";
        // Keeps Qt's owner (0x7000), group (0x0070) and other (0x0007) bits. The 0x0700 bits
        // describe the current user and would add to the expected 0x6040.
        const auto owner_group_other = QFile::Permissions(0x7077);
        if (existing) {
            EXPECT_EQ(QFile::permissions(dest) & owner_group_other,
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        }
    }
}

TEST_F(ConverterOutputTest, AConversionThatStopsLeavesNothingBehind)
{
    const QString dest = path("out.zdd");
    put(dest, "kept");
    {
        ConverterOutput out(dest);
        ASSERT_TRUE(write(out, "half a file"));
    } // no commit: the conversion failed
    {
        ConverterOutput out(path("fresh.zdd"));
        ASSERT_TRUE(write(out, "half a file"));
    }
    EXPECT_EQ(read_all(dest), "kept");
    EXPECT_EQ(entries(), QStringList{"out.zdd"});
}

// Work names are new for every conversion, so a file of the user's is never taken for one; the work
// files that earlier conversions to the same destination left behind when they were killed are removed,
// while a running program's and files of any other name stay.
TEST_F(ConverterOutputTest, StaleWorkFilesOfTheDestinationAreRemoved)
{
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(ended.waitForStarted(10000));
    // The id must be read while the process runs, since processId() gives 0 afterwards. Once
    // waitForFinished returns, the number belongs to an ended process.
    const QString dead = QString::number(ended.processId());
    ASSERT_TRUE(ended.waitForFinished(10000));
    const QString dest = path("card.zdd");
    const QString stale = QStringLiteral("card.zdd.") + dead + QStringLiteral("-aB3xYz.part");
    // Same dead process, but seven characters after the dash where the stale name has six, so it
    // must survive.
    const QString odd = QStringLiteral("card.zdd.") + dead + QStringLiteral("-toolong.part");
    const QString other = QStringLiteral("other.zdd.") + dead + QStringLiteral("-aB3xYz.part");
    put(tmp.filePath(stale), "a killed conversion's");
    put(tmp.filePath(odd), "not our form");
    put(tmp.filePath(other), "another destination's");
    put(path("card.zdd.1-abcdef.part"), "a running program's"); // process 1 always runs
    put(path("tempfile.zdd"), "the user's");
    {
        ConverterOutput running(dest);
        ASSERT_TRUE(write(running, "first"));
        const QString live = QFileInfo(running.file().fileName()).fileName();
        EXPECT_TRUE(live.startsWith("card.zdd.") && live.endsWith(".part")) << live.toStdString();
        // The stale file is gone before any commit.
        EXPECT_FALSE(QFile::exists(tmp.filePath(stale)));
        {
            ConverterOutput second(dest);
            ASSERT_TRUE(write(second, "second"));
            EXPECT_NE(second.file().fileName(), running.file().fileName());
            EXPECT_TRUE(QFile::exists(running.file().fileName())) << "a live work file is never taken for a stale one";
            ASSERT_TRUE(second.commit());
        }
        // The later commit wins: the destination held "second" until here and ends as "first".
        ASSERT_TRUE(running.commit());
    }
    EXPECT_EQ(read_all(dest), "first");
    QStringList left{"card.zdd", "card.zdd.1-abcdef.part", odd, other, "tempfile.zdd"};
    left.sort();
    EXPECT_EQ(entries(), left);
    EXPECT_EQ(read_all(path("tempfile.zdd")), "the user's");
}

TEST_F(ConverterOutputTest, ALinkedDestinationWritesItsTarget)
{
    const QString target = path("target.edf");
    const QString link = path("link.edf");
    put(target, "old");
    ASSERT_TRUE(QFile::link(target, link));
    {
        ConverterOutput out(link);
        ASSERT_TRUE(write(out, "new"));
        ASSERT_TRUE(out.commit());
    }
    // Renaming onto the link's own path would have put a plain file in its place.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(read_all(target), "new");
}

TEST_F(ConverterOutputTest, ReserveGivesExactlyTheLengthAskedFor)
{
    struct Case {
        qint64 before, length;
    } cases[] = {{0, 100000}, {300, 100000}, {200000, 100000}, {5, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.length);
        QFile f(path("r.bin"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
        ASSERT_EQ(f.write(QByteArray(c.before, 'a')), c.before);
        ASSERT_TRUE(reserve(f, c.length));
        EXPECT_EQ(f.size(), c.length);
        ASSERT_TRUE(f.seek(0));
        const QByteArray all = f.readAll();
        // For 300 -> 100000, 300 bytes of 'a' stay and 99700 zeros follow; for 200000 -> 100000,
        // 100000 stay and the zero part is empty.
        const qint64 kept = std::min(c.before, c.length);
        EXPECT_EQ(all.left(kept), QByteArray(kept, 'a'));
        EXPECT_EQ(all.mid(kept), QByteArray(c.length - kept, '\0')) << "the new part reads as zeros";
    }
}

TEST_F(ConverterOutputTest, RefusedDestinationsStayAsTheyWere)
{
    ASSERT_TRUE(QDir(tmp.path()).mkdir("folder.edf"));
    {
        ConverterOutput out(path("folder.edf"));
        EXPECT_FALSE(out.open());
        // A commit after a refused open must fail as well, leaving the folder in place.
        EXPECT_FALSE(out.commit());
    }
    EXPECT_TRUE(QFileInfo(path("folder.edf")).isDir());

    const QString locked = path("locked.edf");
    put(locked, "protected");
    QFile::setPermissions(locked, QFile::ReadOwner);
    // A rename needs write permission on the folder, not on the file, so it alone would not
    // protect a read-only destination; open() has to refuse. The probe opens without Truncate and
    // leaves the content intact.
    if (!QFile(locked).open(QIODevice::ReadWrite)) { // file permissions bind this user (not root)
        ConverterOutput out(locked);
        EXPECT_FALSE(out.open());
    }
    EXPECT_EQ(read_all(locked), "protected");

    {
        ConverterOutput out(path("no_such_folder/out.edf"));
        EXPECT_FALSE(out.open());
    }
    // folder.edf is absent because entries() skips folders; none of the refusals left a work file.
    EXPECT_EQ(entries(), QStringList{"locked.edf"});
}

} // namespace
