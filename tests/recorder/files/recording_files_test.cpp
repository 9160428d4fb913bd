// Recordings and their converters through whole scripts, as a user meets them: raw images sorted under
// the right name and never over a recording they cannot replace, work files that never take a user's
// file and never stay behind, cut recordings left as they are, and every failed conversion told in the
// print window while the file already there stays whole.
#include "raw_image.h"
#include "zdd_fixture.h"

#include "engine/arrays.h"
#include "platform/ports/ports.h"
#include "recorder/topt_zd.h"
#include "recorder/files/zdd_format.h"
#include "shell/subsystems.h"
#include "tests/engine/compile_fixture.h"
#include "recorder_script_fixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Tclrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstring>

namespace {

using rawimg::Channel;
using rawimg::Image;

class RecordingFiles : public RecorderScriptFixture {
protected:
    void SetUp() override
    {
        RecorderScriptFixture::SetUp();
        reset_zdd_state();
    }
    void TearDown() override
    {
        reset_zdd_state();
        RecorderScriptFixture::TearDown();
    }
    QString path(const QString &name) const { return tmp.filePath(name); }
    void put(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QByteArray get(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Runs a script with DIR standing for the temporary folder; what it printed.
    QString runIn(const QString &script)
    {
        QString text = script;
        text.replace(QStringLiteral("DIR"), tmp.path());
        return run(text);
    }
    QStringList files(const QString &folder = QString()) const
    {
        return QDir(path(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    static Image image(int samples)
    {
        Image img;
        Channel c;
        c.name = "EEG";
        c.offset = int16_t(0x8000);
        for (int i = 0; i < samples; ++i)
            c.values.push_back(0x8000 + i);
        img.channels = {c};
        return img;
    }
    // A sorted recording of one channel of n word samples at 100 Hz, with the given blocks behind it.
    static zddfix::Recording recording(int n, const QByteArray &blocks = {})
    {
        zddfix::Recording r;
        zddfix::Chan c;
        c.name = "ECG";
        c.type = 0x05;
        c.offset = int16_t(0x8000);
        for (int i = 0; i < n; ++i)
            c.samples.push_back(uint16_t(0x8000 + i));
        r.chans = {c};
        r.blocks = blocks;
        return r;
    }
};

// The image's own name, cut at its ".raw", names the sorted file beside it, through tclrun as a user loads
// it: a folder whose name holds ".raw" never sends the recording onto another file, a name with more after
// ".raw" is cut there too, and the image stays byte for byte. An image without ".raw" in its name is
// sorted in place.
TEST_F(RecordingFiles, RawImagesAreSortedUnderTheirOwnName)
{
    const QByteArray keep = "a recording of the user's that no image may replace";
    struct Case {
        const char *image;  // the image loaded
        const char *sorted; // where its sorted recording goes
        const char *kept;   // a file of the user's that must stay as it was
    } cases[] = {
        {"sess.raw.d/card.raw", "sess.raw.d/card.zdd", "sess.zdd"},
        {"card.raw.bak", "card.zdd", "card.raw.zdd"},
        {"UPPER.RAW", "UPPER.zdd", "UPPER.RAW.zdd"},
        {"two.raw.raw", "two.zdd", "two.raw.zdd"},
        {"sess.raw.d/.raw", "sess.raw.d/.raw", "sess.raw.d/.zdd"},
        {"sess.raw.d/image.dat", "sess.raw.d/image.dat", "sess.zdd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image);
        const QString image = QString::fromLatin1(c.image);
        put(QString::fromLatin1(c.kept), keep);
        const QByteArray raw = RecordingFiles::image(300).bytes();
        put(image, raw);
        tclrun_support::Tclrun tclrun(tmp);
        const auto r = tclrun.run(QStringLiteral("NFORMAT = 1.0\nLOAD ZDDFILE \"%1\"\nPRINT ZDD_CHNS, \" \", ZDD_NM[1]\nEND\n")
                                      .arg(path(image)));
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_EQ(r.out, QStringLiteral("1 EEG"));
        EXPECT_EQ(get(QString::fromLatin1(c.kept)), keep);
        if (std::strcmp(c.image, c.sorted) != 0) {
            EXPECT_EQ(get(image), raw) << "the raw image stays";
        }
        rawimg::Sorted s(path(QString::fromLatin1(c.sorted)));
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.flags() & 1, 0) << "sorted";
        EXPECT_EQ(s.samples(0).size(), 300u);
    }
}

// The sorting writes under a new name of its own beside the recording: a user's "tempfile.zdd" is never
// emptied or moved, the work files that a killed sorting left behind for the same recording (its process
// is gone) are removed, and one that a running program still holds is not.
TEST_F(RecordingFiles, WorkFilesAreNewAndStaleOnesAreRemoved)
{
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(ended.waitForStarted(10000));
    const QString dead = QString::number(ended.processId());
    ASSERT_TRUE(ended.waitForFinished(10000));
    const QString stale = QStringLiteral("card.zdd.") + dead + QStringLiteral("-aB3xYz.part");
    const QString other = QStringLiteral("other.zdd.") + dead + QStringLiteral("-aB3xYz.part");
    put("tempfile.zdd", "the user's own file");
    put(stale, QByteArray(4096, 's'));                              // left by a killed conversion
    put("card.zdd.1-abcdef.part", "held by a running program");     // process 1 always runs
    put("card.zdd.old.part", "not a name of ours");
    put(other, "another recording's");
    put("card.raw", image(500).bytes());
    runIn("LOAD ZDDFILE \"DIR/card.raw\"\nEND\n");
    EXPECT_EQ(ex->rterror, NO_RTERROR) << qPrintable(lastAlert());
    EXPECT_EQ(get("tempfile.zdd"), "the user's own file");
    QStringList left{"card.raw", "card.zdd", "card.zdd.1-abcdef.part", "card.zdd.old.part", other, "tempfile.zdd"};
    left.sort();
    QStringList got = files();
    got.sort();
    EXPECT_EQ(got, left);
    EXPECT_EQ(get("card.zdd.1-abcdef.part"), "held by a running program");
}

// An image without a single sample (a card read that stopped at once, an online file whose run was killed
// before it recorded) is refused: the recording already at the destination stays and still loads.
TEST_F(RecordingFiles, AnImageWithoutSamplesKeepsTheRecording)
{
    const QByteArray good = image(400).bytes();
    put("card.raw", good);
    runIn("LOAD ZDDFILE \"DIR/card.raw\"\nEND\n");
    ASSERT_EQ(ex->rterror, NO_RTERROR);
    const QByteArray sorted = get("card.zdd");

    Image empty = image(400);
    empty.cut = 0;
    put("card.raw", empty.bytes());
    runIn("LOAD ZDDFILE \"DIR/card.raw\"\nEND\n");
    EXPECT_EQ(ex->rterror, RT_FILE_ERROR);
    EXPECT_EQ(get("card.zdd"), sorted);
    EXPECT_EQ(files(), (QStringList{"card.raw", "card.zdd"}));
    runIn("LOAD ZDDFILE \"DIR/card.zdd\"\nPRINT ZDD_CHNS\nEND\n");
    EXPECT_EQ(ex->rterror, NO_RTERROR);

    // An image sorted in place (its name has no ".raw") stays the image it was.
    put("inplace.zdd", empty.bytes());
    runIn("LOAD ZDDFILE \"DIR/inplace.zdd\"\nEND\n");
    EXPECT_EQ(ex->rterror, RT_FILE_ERROR);
    EXPECT_EQ(get("inplace.zdd"), empty.bytes());
}

// An online raw file whose run was killed before it was closed still records the length of its headers
// alone: its frames are sorted all the same, in place, and nothing recorded is lost.
TEST_F(RecordingFiles, AnOnlineFileThatWasNeverClosedKeepsItsSamples)
{
    Image img = image(700);
    QByteArray b = img.bytes();
    b[6] = char(HDR_ONLINE_RAW);
    rawimg::put32(b, 8, uint32_t(img.hdlen()));
    put("run.zdd", b);
    const QString out = runIn("NFORMAT = 1.0\nLOAD ZDDFILE \"DIR/run.zdd\"\nPRINT ZDD_CHNS, \" \", ZDD_NM[1]\nEND\n");
    EXPECT_EQ(ex->rterror, NO_RTERROR) << qPrintable(lastAlert());
    EXPECT_EQ(out, "1 EEG");
    rawimg::Sorted s(path("run.zdd"));
    ASSERT_TRUE(s.ok);
    std::vector<int> want;
    for (int i = 0; i < 700; ++i)
        want.push_back(0x8000 + i);
    EXPECT_EQ(s.samples(0), want);
    EXPECT_EQ(files(), QStringList{"run.zdd"});
}

// A recording whose file was cut (shorter than the length its header records, or ending inside a block)
// loads as far as it is whole and is not written: no marker blocks are added, nothing is cut away.
TEST_F(RecordingFiles, ACutRecordingLoadsButIsNotWritten)
{
    const QByteArray blocks = zddfix::block("COMENT", QByteArray(256, 'c')) +
                              zddfix::block("MRK500", zddfix::markers_payload({1000, 2001}, 500));
    const QByteArray whole = recording(1000, blocks).bytes();
    struct Case {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"cut behind the samples", whole.left(whole.size() - blocks.size())},
        {"cut inside the marker block", whole.left(whole.size() - 900)},
        {"cut inside a block's tag", whole.left(whole.size() - blocks.size() + 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put("cut.zdd", c.bytes);
        const QString out = runIn("NFORMAT = 1.0\nLOAD ZDDFILE \"DIR/cut.zdd\"\nPRINT ZDD_CHNS\nEND\n");
        EXPECT_EQ(ex->rterror, NO_RTERROR) << qPrintable(lastAlert());
        EXPECT_EQ(out, "1");
        EXPECT_EQ(get("cut.zdd"), c.bytes);
    }
    // A whole recording without marker blocks still gets them.
    const QByteArray plain = recording(1000).bytes();
    put("whole.zdd", plain);
    runIn("LOAD ZDDFILE \"DIR/whole.zdd\"\nEND\n");
    EXPECT_EQ(ex->rterror, NO_RTERROR);
    EXPECT_GT(get("whole.zdd").size(), plain.size());
}

// ZDD2EDF and CNT2ZDD never end the run; a conversion that fails prints one line naming the files and
// the reason, and leaves the file already at the destination as it was.
TEST_F(RecordingFiles, FailedConversionsAreTold)
{
    put("rec.zdd", recording(1000).bytes());
    put("old.edf", "an EDF file of an earlier export");
    put("old.zdd", "a recording of an earlier import");
    struct Case {
        const char *script;
        const char *printed; // what the line must hold; "" when nothing may be printed
    } cases[] = {
        {"ZDD2EDF \"DIR/rec.zdd\", \"DIR/ok.edf\"", ""},
        {"ZDD2EDF \"DIR/none.zdd\", \"DIR/old.edf\"", "ZDD2EDF: DIR/none.zdd not converted to DIR/old.edf: the recording does not load"},
        {"ZDD2EDF \"DIR/rec.zdd\", \"DIR/no/folder/x.edf\"", "ZDD2EDF: DIR/rec.zdd not converted to DIR/no/folder/x.edf: the EDF file cannot be written"},
        {"CNT2ZDD \"DIR/none.cnt\", \"DIR/old.zdd\"", "CNT2ZDD: DIR/none.cnt not converted to DIR/old.zdd: the CNT file cannot be read"},
        {"CNT2ZDD \"DIR/rec.zdd\", \"DIR/old.zdd\"", "CNT2ZDD: DIR/rec.zdd not converted to DIR/old.zdd: the CNT header is damaged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        const QString out = runIn(QString::fromLatin1(c.script) + QStringLiteral("\nPRINT \"on\\n\"\nEND\n"));
        EXPECT_EQ(ex->rterror, NO_RTERROR);
        QString want = QString::fromLatin1(c.printed);
        want.replace(QStringLiteral("DIR"), tmp.path());
        if (want.isEmpty()) {
            EXPECT_EQ(out, "on\n");
        } else {
            EXPECT_TRUE(out.startsWith(want)) << qPrintable(out);
            EXPECT_TRUE(out.endsWith("\non\n")) << "one line, and the run goes on: " << qPrintable(out);
            EXPECT_EQ(out.count(u'\n'), 2) << qPrintable(out);
        }
    }
    EXPECT_EQ(get("old.edf"), "an EDF file of an earlier export");
    EXPECT_EQ(get("old.zdd"), "a recording of an earlier import");
    EXPECT_TRUE(QFile::exists(path("ok.edf")));
}

// A disk that fills while a converter or WWAV writes: the file already there stays whole, nothing is
// left behind, and the failure says what the system said (not an array fault).
TEST_F(RecordingFiles, AFullDiskKeepsTheOldFileAndIsTold)
{
    put("rec.zdd", recording(20000).bytes());
    // A stereo WAV file of 10000 frames: 40 KB to write back.
    put("wav.wav", zddfix::hex("52494646 649C0000 57415645666D7420 10000000 0100 0200 44AC0000 10B10200 0400 1000 "
                               "64617461 409C0000") +
                       QByteArray(40000, 1));
    runIn("LOAD ZDDFILE \"DIR/rec.zdd\"\nEND\n"); // its marker blocks are written before the disk fills
    const QByteArray old = "the file of an earlier run";
    put("out.edf", old);
    put("out.wav", old);
    const QStringList before = files();
    QString edf, wav;
    {
        FileSizeLimit limit(16384);
        ASSERT_TRUE(limit.ok());
        edf = runIn("ZDD2EDF \"DIR/rec.zdd\", \"DIR/out.edf\"\nEND\n");
        EXPECT_EQ(ex->rterror, NO_RTERROR);
        wav = runIn("RWAV \"DIR/wav.wav\", 1, 2\nWWAV \"DIR/out.wav\", 1, 2\nEND\n");
        EXPECT_EQ(ex->rterror, RT_FILE_ERROR) << "a full disk is no array error";
    }
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    EXPECT_TRUE(edf.contains(QStringLiteral("the EDF file cannot be written: ") + reason)) << qPrintable(edf);
    EXPECT_TRUE(wav.startsWith(QStringLiteral("WWAV: cannot write ") + path("out.wav") + QStringLiteral(": ") + reason))
        << qPrintable(wav);
    EXPECT_EQ(get("out.edf"), old);
    EXPECT_EQ(get("out.wav"), old);
    EXPECT_EQ(files(), before) << "no work file stays behind";
}

// NZDDF on a full disk: the recording already at the name stays whole, nothing is left behind, and the
// statement ends the run with its file error.
TEST_F(RecordingFiles, NzddfOnAFullDiskKeepsTheRecordingThere)
{
    put("new.zdd", "a recording of an earlier run");
    const QStringList before = files();
    {
        FileSizeLimit limit(32);
        ASSERT_TRUE(limit.ok());
        runIn("NZDDF \"DIR/new.zdd\", 100, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\"\nEND\n");
    }
    EXPECT_EQ(ex->rterror, RT_FILE_ERROR);
    EXPECT_EQ(get("new.zdd"), "a recording of an earlier run");
    EXPECT_EQ(files(), before) << "no work file stays behind";
}

} // namespace
