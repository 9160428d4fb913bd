// The recording a script loaded, as the statements that read it or write into it meet it through tclrun:
// every statement reads the recording loaded last, and notes and markers go only into that file.
#include "zdd_fixture.h"

#include "tests/support/Tclrun.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class LoadedRecording : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    QString path(const QString &name) const { return tmp.filePath(name); }
    // A recording of one channel at 100 Hz: n samples with a beat (a spike of 1500) every `every` samples.
    QByteArray recording(int n, int every) const
    {
        zddfix::Recording r;
        zddfix::Chan c;
        c.name = "ECG";
        for (int i = 0; i < n; ++i)
            c.samples.push_back(uint16_t(i % every == 0 ? 1500 : (i % every == 1 ? 700 : 20 + i % 7)));
        r.chans = {c};
        return r.bytes();
    }
    tclrun_support::RunResult run(const QString &script)
    {
        QString text = script;
        text.replace(QStringLiteral("DIR"), tmp.path());
        tclrun_support::Tclrun tclrun(tmp);
        return tclrun.run(text);
    }
    // The numbers of an exported array, one a line.
    QStringList exported(const QString &name) const
    {
        QStringList lines = QString::fromUtf8(zddfix::read_all(path(name))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        return lines;
    }
    QTemporaryDir tmp;
};

// AHR with a negative source takes the channel of the recording loaded last: in a fresh run (no statement
// has read the recording before), and after another recording is loaded. Its result equals AHR on the
// same channel read into an array, and has as many values as that recording's channel.
TEST_F(LoadedRecording, HeartRateReadsTheRecordingLoadedLast)
{
    ASSERT_TRUE(zddfix::write_all(path("a.zdd"), recording(90, 30)));
    ASSERT_TRUE(zddfix::write_all(path("b.zdd"), recording(50, 20)));
    const auto r = run(QStringLiteral("NFORMAT = 1.0\n"
                                      "LOAD ZDDFILE \"DIR/a.zdd\"\n"
                                      "AHR -1, 2, 100, 5\nAEXPORT \"DIR/a_chan.txt\", 2, 0, 0\n"
                                      "SET ALEN a1, 90\na1 = ZDDCHAN(1) 0\n"
                                      "AHR 1, 3, 100, 5\nAEXPORT \"DIR/a_array.txt\", 3, 0, 0\n"
                                      "LOAD ZDDFILE \"DIR/b.zdd\"\n"
                                      "AHR -1, 2, 100, 5\nAEXPORT \"DIR/b_chan.txt\", 2, 0, 0\n"
                                      "SET ALEN a4, 50\na4 = ZDDCHAN(1) 0\n"
                                      "AHR 4, 3, 100, 5\nAEXPORT \"DIR/b_array.txt\", 3, 0, 0\n"
                                      "PRINT \"done\"\nEND\n"));
    ASSERT_EQ(r.status, 0) << qPrintable(r.out + r.err);
    EXPECT_EQ(r.out, QStringLiteral("done"));
    const struct {
        const char *channel, *array;
        int values;
    } cases[] = {{"a_chan.txt", "a_array.txt", 90}, {"b_chan.txt", "b_array.txt", 50}};
    for (const auto &c : cases) {
        const QStringList fromChannel = exported(QString::fromLatin1(c.channel));
        EXPECT_EQ(fromChannel.size(), c.values) << c.channel;
        EXPECT_EQ(fromChannel, exported(QString::fromLatin1(c.array))) << c.channel;
        EXPECT_TRUE(std::any_of(fromChannel.begin(), fromChannel.end(), [](const QString &v) { return v.toDouble() != 0; }))
            << c.channel << ": the beats are detected";
    }
}

// Without a recording loaded, or with a channel the recording does not have, AHR on a channel is an array
// error.
TEST_F(LoadedRecording, HeartRateWithoutARecordingIsAnArrayError)
{
    ASSERT_TRUE(zddfix::write_all(path("a.zdd"), recording(90, 30)));
    const char *scripts[] = {
        "AHR -1, 2, 100, 5\nPRINT \"not reached\"\nEND\n",
        "LOAD ZDDFILE \"DIR/a.zdd\"\nAHR -2, 2, 100, 5\nPRINT \"not reached\"\nEND\n",
    };
    for (const char *s : scripts) {
        const auto r = run(QString::fromLatin1(s));
        EXPECT_NE(r.status, 0) << s;
        EXPECT_FALSE(r.out.contains(QStringLiteral("not reached"))) << s;
        EXPECT_TRUE((r.out + r.err).contains(QStringLiteral("Array error"))) << qPrintable(r.out + r.err);
    }
}

// The notes and marker statements write only into the file the recording was loaded from: when it was
// deleted, or another file (another recording, a raw card image) took its place between the load and the
// write, nothing is written (notes, markers, channel sets), the file in its place stays byte for byte, and each statement says so in the
// print window; the run goes on. With the file in place the blocks are written without a word.
TEST_F(LoadedRecording, NotesAndMarkersGoOnlyIntoTheLoadedFile)
{
    zddfix::Recording other;
    other.rstime = 0x09300000;
    zddfix::Chan c;
    c.samples = std::vector<uint16_t>(70, 3);
    other.chans = {c};
    zddfix::Recording raw = other;
    raw.header = 0x03; // a raw card image
    const QByteArray otherBytes = other.bytes(), rawBytes = raw.bytes();
    const QString gone = QStringLiteral("the file is no longer there");
    const QString replaced = QStringLiteral("the file is no longer the recording that was loaded");
    const struct {
        const char *what;
        const char *change; // statements between the load and the writes
        const QByteArray *inPlace; // the file at the recording's name afterwards; nullptr: none
        QString reason;            // empty: written
    } cases[] = {
        {"left in place", "", nullptr, QString()},
        {"deleted", "FDELETE \"DIR/r.zdd\"\n", nullptr, gone},
        {"another recording", "FDELETE \"DIR/r.zdd\"\nFRENAME \"DIR/other.zdd\", \"DIR/r.zdd\"\n", &otherBytes, replaced},
        {"a raw card image", "FDELETE \"DIR/r.zdd\"\nFRENAME \"DIR/raw.zdd\", \"DIR/r.zdd\"\n", &rawBytes, replaced},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(zddfix::write_all(path("r.zdd"), recording(90, 30)));
        ASSERT_TRUE(zddfix::write_all(path("other.zdd"), otherBytes));
        ASSERT_TRUE(zddfix::write_all(path("raw.zdd"), rawBytes));
        const auto r = run(QStringLiteral("NFORMAT = 1.0\nLOAD ZDDFILE \"DIR/r.zdd\"\n"
                                          "SNOTE 1, 500, \"hello\", 0, 50\nSETMRK 3, 100\nSETMRK 4, 200\n") +
                           QString::fromLatin1(k.change) +
                           QStringLiteral("SNOTE 1, 0, \"\", 0, 9995\nSETMRK 7, 0\nNOTES -1, 9996, 1, 1, 1\n"
                                          "SET ALEN a5, 16\nWCHSET 5, 0\nPRINT \"end\"\nEND\n"));
        ASSERT_EQ(r.status, 0) << qPrintable(r.out + r.err);
        const QByteArray after = zddfix::read_all(path("r.zdd"));
        if (k.reason.isEmpty()) {
            EXPECT_EQ(r.out, QStringLiteral("end"));
            EXPECT_TRUE(after.contains("NOTES1")) << "the notes block was written";
            EXPECT_TRUE(after.contains("hello"));
            EXPECT_TRUE(after.contains("CHSET8")) << "the channel sets were written";
            continue;
        }
        const QString file = path("r.zdd");
        EXPECT_EQ(r.out, QStringLiteral("SNOTE: cannot write the notes into %1: %2\n"
                                        "SETMRK: cannot write the markers into %1: %2; none of the blocks GLBMRK, "
                                        "MRK500 and MRK5XX was written\n"
                                        "NOTES: cannot write the notes into %1: %2\n"
                                        "WCHSET: cannot write the channel sets into %1: %2\nend")
                             .arg(file, k.reason));
        if (k.inPlace) {
            EXPECT_EQ(after, *k.inPlace) << "the file in the recording's place stays as it was";
        } else {
            EXPECT_FALSE(QFile::exists(file)) << "no file is made in its place";
        }
    }
}

} // namespace
