// The recording-file and definition statements through the compiler and the interpreter: which results
// of the recorder layer end the run, and with which error.
#include "engine/arrays.h"
#include "engine/paths.h"
#include "recorder/files/def_file.h"
#include "platform/ports/ports.h"
#include "recorder/topt_zd.h"
#include "recorder/files/zdd_format.h"
#include "recorder/files/zdd_file.h"
#include "shell/subsystems.h"
#include "tests/engine/compile_fixture.h"
#include "recorder_script_fixture.h"
#include "tests/support/TestPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

namespace {

class FileStatements : public RecorderScriptFixture {
protected:
    QString write(const char *name, const QByteArray &bytes)
    {
        const QString path = tmp.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Runs a script with %1 standing for the temporary folder; the run's error code.
    uint16_t errorOf(const QString &text)
    {
        run(text.arg(tmp.path()));
        return ex->rterror;
    }
};

const QByteArray DEF = "SA\rV: 0210-32-02\rR: $0300\rC01 ECG    mV   $01 $01 $02 $00 $05 $00 $0001 $0800 $0003 $0000\rSE\r";

TEST_F(FileStatements, ErrorsThatEndTheRun)
{
    write("a.def", DEF);
    write("text.wav", "not a wave file at all, just text of some length to read");
    const struct {
        const char *script;
        uint16_t error;
    } cases[] = {
        {"LOAD DEF \"%1/none.def\"\nEND\n", RT_FILE_ERROR},
        {"LOAD DEF \"%1/a.def\"\nEND\n", NO_RTERROR},
        {"SAVE DEF \"%1/b.def\"\nEND\n", RT_FILE_ERROR}, // no definition loaded
        {"LOAD DEF \"%1/a.def\"\nSAVE DEF \"%1/no/such/folder/b.def\"\nEND\n", RT_FILE_ERROR},
        {"LOAD DEF \"%1/a.def\"\nSAVE DEF \"%1/b.def\"\nEND\n", NO_RTERROR},
        {"SET ALEN a1, 2\nSET ALEN a2, 2\nWWAV \"%1/w.wav\", 1, 2\nEND\n", RT_ARRAY_ERROR}, // no WAV read yet
        {"RWAV \"%1/text.wav\", 1, 2\nEND\n", RT_ARRAY_ERROR},
        {"RWAV \"%1/none.wav\", 1, 2\nEND\n", RT_ARRAY_ERROR},
        {"RWAV \"%1/text.wav\", 0, 2\nEND\n", RT_ARRAY_ERROR},
        {"ZDD2EDF \"%1/none.zdd\", \"%1/x.edf\"\nEND\n", NO_RTERROR}, // the result is not examined
        {"CNT2ZDD \"%1/none.cnt\", \"%1/x.zdd\", 1\nEND\n", NO_RTERROR},
    };
    for (const auto &c : cases) {
        reset_recorder_state();
        EXPECT_EQ(errorOf(QString::fromLatin1(c.script)), c.error) << c.script;
    }
    EXPECT_TRUE(QFile::exists(tmp.filePath("b.def")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("w.wav")));
}

TEST_F(FileStatements, LoadDefFillsTheDefinition)
{
    write("a.def", DEF);
    const QString out = run(QStringLiteral("LOAD DEF \"%1/a.def\"\nPRINT CHNDEF[1], \"|\", ZDO_NM[1], \"|\", ZDO_NM[2], "
                                           "\"|\", CHNDEF[0]\nEND\n")
                                .arg(tmp.path()));
    EXPECT_EQ(ex->rterror, NO_RTERROR);
    EXPECT_EQ(out, QStringLiteral("01: ECG       : mV   :  Word :  10 Hz :  ON|ECG||error"));
    EXPECT_EQ(lastdef, tmp.filePath("a.def"));
    EXPECT_EQ(dfile, 1);
}

// LOAD DEF with bit 0 of its flags sends the definition to the recorder; while the recorder does not take
// it the user is asked again, and "Exit" ends the run with an input/output error.
TEST_F(FileStatements, LoadDefWithUploadAsksWhileTheRecorderDoesNotAnswer)
{
    write("a.def", DEF);
    headless.alertAnswers.enqueue(0); // "OK" once, then "Exit"
    headless.alertAnswers.enqueue(1);
    EXPECT_EQ(errorOf(QStringLiteral("LOAD DEF \"%1/a.def\", 1\nEND\n")), RT_IO_ERROR);
    int asked = 0;
    for (const auto &a : headless.alerts)
        if (a.title == QStringLiteral("Recoder does not respond") && a.text == QStringLiteral("Retry ?\rPort: none chosen"))
            ++asked;
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(dfile, 1); // the definition itself was loaded
}

TEST_F(FileStatements, SaveDefTakesThePathRuleOfLoadDef)
{
    write("a.def", DEF);
    run(QStringLiteral("DEFINE PATH \"%1\"\nLOAD DEF \"/a.def\"\nSAVE DEF \"/saved.def\"\nEND\n").arg(tmp.path()));
    EXPECT_EQ(ex->rterror, NO_RTERROR);
    EXPECT_TRUE(QFile::exists(tmp.filePath("saved.def")));
}

// The recording statements against a recording that a script makes, and the errors of the recorder
// layer that end the run.
TEST_F(FileStatements, RecordingStatementsAndTheirErrors)
{
    const QString made = QStringLiteral("NZDDF \"%1/r.zdd\", 100, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\"\n");
    const struct {
        QString script;
        uint16_t error;
    } cases[] = {
        {made + "END\n", NO_RTERROR},
        {made + "NZDDC \"RESP\", 50, 1, 1, 0, 1, 1, \"mV\"\nEND\n", NO_RTERROR},
        {made + "NZDDC \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\"\nEND\n", NO_RTERROR}, // the name is there
        {made + "NZDDC \"LONGNAM\", 50, 1, 1, 0, 1, 1, \"mV\"\nEND\n", RT_FILE_ERROR},
        {made + "NZDDC \"RESP\", 50, 1, 1, 0, 1, 1, \"volt\"\nEND\n", RT_FILE_ERROR},
        {made + "NZDDC \"RESP\", 30, 1, 1, 0, 1, 1, \"mV\"\nEND\n", RT_FILE_ERROR}, // 30 does not divide 100
        {"NZDDF \"%1/no/such/folder/r.zdd\", 100, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\"\nEND\n", RT_FILE_ERROR},
        {made + "SET ALEN a1, 4\nSZDDCHN 1, 1, 0, 4\nEND\n", NO_RTERROR},
        {made + "SET ALEN a1, 4\nSZDDCHN 9, 1, 0, 4\nEND\n", RT_FILE_ERROR},
        {made + "SZDDCHN 1, 5, 0, 4\nEND\n", RT_FILE_ERROR}, // an array without storage
        {"LOAD ZDDFILE \"%1/none.zdd\"\nEND\n", RT_FILE_ERROR},
        {"TRUNCZDD \"%1/none.zdd\"\nEND\n", RT_FILE_ERROR},
        {QStringLiteral("SZDDHD\nZDDINT 1, 2, 3\nNOTES 1, 9999, 1, 1\nSNOTE 1, 0, \"\", 0, 9999\nSETMRK 6, 0\nEND\n//%1"), NO_RTERROR},
        {QStringLiteral("ZDDINT 0, 2000, -5\nNOTES 1, 9999, 0, 0, 5000\nEND\n//%1"), NO_RTERROR}, // variable numbers out of range
    };
    for (const auto &c : cases) {
        reset_recorder_state();
        reset_zdd_state();
        release_all_arrays();
        QFile::remove(tmp.filePath("r.zdd"));
        EXPECT_EQ(errorOf(c.script), c.error) << qPrintable(c.script);
    }
    reset_zdd_state();
}

// The values a script reads of the recording it made, and the marker intervals through ZDDINT.
TEST_F(FileStatements, ValuesOfTheLoadedRecording)
{
    reset_zdd_state();
    const QString out = run(QStringLiteral("NFORMAT = 1.0\n"
                                           "NZDDF \"%1/r.zdd\", 100, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\"\n"
                                           "NZDDC \"RESP\", 50, 1, 1, 0, 1, 1, \"s\"\n"
                                           "LOAD ZDDFILE \"%1/r.zdd\"\n"
                                           "PRINT ZDD_CHNS, \" \", ZDD_SR[1], \" \", ZDD_SR[2], \" \", ZDD_NM[2], \" \", "
                                           "ZDD_UN[1], \" \", ZDD_CNUM(\"resp\"), \" \", ZDD_CNUM(\"none\"), \"\\n\"\n"
                                           "SETMRK 3, 1000\nSETMRK 4, 2001\n"
                                           "b3 = 0\nZDDINT 1, 2, 3\nPRINT b3, \"\\n\"\n"
                                           "b3 = 1\nZDDINT 1, 2, 3\nPRINT b1, \" \", b2, \" \", b3, \"\\n\"\n"
                                           "SNOTE 1, 500, \"mark\", 0, 50\n"
                                           "NOTES 1, 9998, 4, 1\nNOTES 1, 1, 5, 2, 6\nPRINT b4, \" \", b5, \" \", s2, \"\\n\"\n"
                                           "SNOTE 1, 0, \"\", 0, 9998\nNOTES 1, 9998, 4, 1\nPRINT b4, \"\\n\"\nEND\n")
                                .arg(tmp.path()));
    EXPECT_EQ(ex->rterror, NO_RTERROR) << qPrintable(lastAlert());
    EXPECT_EQ(out, QStringLiteral("2 100 50 RESP mV 2 0\n1\n1000 2001 1\n1 500 mark\n0\n"));
    reset_zdd_state();
}

// Samples written with SZDDCHN and read back with ZDDCHAN: a channel with an offset holds signed values
// around it; a channel without one holds unsigned words, so a negative value comes back as its 16-bit
// pattern.
TEST_F(FileStatements, SamplesAreSignedAroundTheChannelOffset)
{
    reset_zdd_state();
    const QString out = run(QStringLiteral("NFORMAT = 1.0\n"
                                           "NZDDF \"%1/r.zdd\", 100, 1, \"SIGNED\", 100, 1, 0, 32768, 1, 1, \"uV\"\n"
                                           "NZDDC \"PLAIN\", 100, 1, 0, 0, 1, 1, \"uV\"\n"
                                           "SET ALEN a1, 4\nSET ALEN a2, 4\na1 = -5, 7, -32768, 32767\n"
                                           "SZDDCHN 1, 1, 0, 4\nSZDDCHN 2, 1, 0, 4\n"
                                           "a2 = ZDDCHAN(1) 0\nPRINT a2[1], \" \", a2[2], \" \", a2[3], \" \", a2[4], \"\\n\"\n"
                                           "a2 = ZDDCHAN(2) 0\nPRINT a2[1], \" \", a2[2], \" \", a2[3], \" \", a2[4], \"\\n\"\n"
                                           "END\n")
                                .arg(tmp.path()));
    EXPECT_EQ(ex->rterror, NO_RTERROR) << qPrintable(lastAlert());
    EXPECT_EQ(out, QStringLiteral("-5 7 -32768 32767\n65531 7 32768 32767\n"));
    release_all_arrays();
    reset_zdd_state();
}

// SNOTE channel, time, text, position, type: the type is the command (9994 .. 9999) or the note's height;
// the position gives the flags (low byte) and the font (high byte), and the window of the delete by time.
TEST_F(FileStatements, SnoteTakesItsCommandFromTheTypeAndItsFlagsFromThePosition)
{
    reset_zdd_state();
    const QString out = run(QStringLiteral("NFORMAT = 1.0\n"
                                           "NZDDF \"%1/r.zdd\", 100, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\"\n"
                                           "SNOTE 1, 500, \"mark\", 515, 50\nSNOTE 1, 900, \"two\", 1, 9\n"
                                           "NOTES 1, 9999, 4, 1\nNOTES 1, 1, 5, 2, 6\nPRINT b4, \" \", b5, \" \", s2, \" \", b6, \"\\n\"\n"
                                           "SNOTE 1, 520, \"\", 10, 9996\nNOTES 1, 9999, 4, 1\nPRINT b4, \"\\n\"\n"
                                           "SNOTE 1, 520, \"\", 30, 9996\nNOTES 1, 9999, 4, 1\nNOTES 1, 1, 5, 2, 6\n"
                                           "PRINT b4, \" \", b5, \" \", s2, \" \", b6, \"\\n\"\n"
                                           "SNOTE 1, 0, \"\", 0, 9999\nNOTES 1, 9999, 4, 1\nPRINT b4, \"\\n\"\nEND\n")
                                .arg(tmp.path()));
    EXPECT_EQ(ex->rterror, NO_RTERROR) << qPrintable(lastAlert());
    // 515 = font 2, flags 3: the flag byte reads 0x83 with the in-use bit. A window of 10 ms around 520
    // misses the note at 500, one of 30 ms takes it.
    EXPECT_EQ(out, QStringLiteral("2 500 mark 131\n2\n1 900 two 129\n0\n"));
    reset_zdd_state();
}

// A recording made at a global rate keeps that rate once loaded, so that channels of the same rate or of
// a divisor of it can be added: the decimal rates, which the standard recorder clock cannot count
// exactly, as well as the rates it counts.
TEST_F(FileStatements, AddedChannelsFitTheGlobalRateTheRecordingWasMadeWith)
{
    const struct {
        int global;
        int rates[3];
        const char *values; // global rate, the three channel rates, the duration in ms
    } cases[] = {
        {1000, {500, 1000, 250}, "1000 500 1000 250 2000"},
        {500, {500, 250, 100}, "500 500 250 100 2000"},
        {2000, {1000, 500, 2000}, "2000 1000 500 2000 2000"},
        {300, {100, 150, 300}, "300 100 150 300 1999"},
        {1024, {512, 256, 1024}, "1024 512 256 1024 1999"},
    };
    for (const auto &c : cases) {
        reset_zdd_state();
        QFile::remove(tmp.filePath("r.zdd"));
        QString script = QStringLiteral("NFORMAT = 1.0\nNZDDF \"%1/r.zdd\", %2, 2, \"C0\", %2, 1, 0, 0, 1, 1, \"uV\"\n")
                             .arg(tmp.path())
                             .arg(c.global);
        for (int i = 0; i < 3; ++i)
            script += QStringLiteral("NZDDC \"C%1\", %2, 1, 0, 0, 1, 1, \"uV\"\n").arg(i + 1).arg(c.rates[i]);
        script += QStringLiteral("PRINT ZDD_GFRQ, \" \", ZDD_SR(2), \" \", ZDD_SR(3), \" \", ZDD_SR(4), \" \", "
                                 "ZDD_MXMS, \"\\n\"\nEND\n");
        const QString out = run(script);
        EXPECT_EQ(ex->rterror, NO_RTERROR) << c.global << ": " << qPrintable(lastAlert());
        EXPECT_EQ(out, QString::fromLatin1(c.values) + QLatin1Char('\n')) << c.global;
    }
    reset_zdd_state();
}

// A channel rate that is a fraction keeps its value: the dividers and the sample count come from the
// rate as given, and a rate that no divider of the global rate gives is refused. The channel headers are
// read from the file's bytes.
TEST_F(FileStatements, FractionalChannelRatesKeepTheirValue)
{
    const struct {
        const char *rate;
        int scan, store, samples; // 0 for a refused rate
        const char *shown;        // the channel's rate as the loaded recording gives it
    } cases[] = {
        {"2.5", 1, 120, 25, "2.5"},
        {"1.5", 1, 128, 15, "2.34375"}, // one two-hundredth of the rate: the store divider holds 128
        {"150", 1, 2, 1500, "150"},
        {"0.7", 0, 0, 0, ""},
        {"7", 0, 0, 0, ""},
        {"0", 0, 0, 0, ""},
        {"-2.5", 0, 0, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        reset_zdd_state();
        QFile::remove(tmp.filePath("r.zdd"));
        const QString out = run(QStringLiteral("NFORMAT = 1.5\n"
                                               "NZDDF \"%1/r.zdd\", 300, 10, \"ECG\", 300, 1, 1, 0, 1, 1, \"mV\"\n"
                                               "NZDDC \"SLOW\", %2, 1, 1, 0, 1, 1, \"mV\"\n"
                                               "PRINT ZDD_MXMS, \" \", ZDD_SR[2], \"\\n\"\nEND\n")
                                    .arg(tmp.path(), QLatin1String(c.rate)));
        if (c.samples == 0) {
            EXPECT_EQ(ex->rterror, RT_FILE_ERROR);
            continue;
        }
        ASSERT_EQ(ex->rterror, NO_RTERROR) << qPrintable(lastAlert());
        const QStringList printed = out.split(QLatin1Char(' '));
        ASSERT_EQ(printed.size(), 2) << qPrintable(out);
        EXPECT_EQ(printed[0].toDouble(), 9999);
        EXPECT_DOUBLE_EQ(printed[1].toDouble(), QByteArray(c.shown).toDouble());
        QFile f(tmp.filePath("r.zdd"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray b = f.readAll();
        ASSERT_GE(b.size(), 36 + 80);
        const auto *h = reinterpret_cast<const uint8_t *>(b.constData()) + 36 + 40; // the second channel
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(h), 4), QByteArray("SLOW"));
        EXPECT_EQ(h[12], c.scan);
        EXPECT_EQ(h[14], c.store);
        EXPECT_EQ(uint32_t(h[28]) << 24 | uint32_t(h[29]) << 16 | uint32_t(h[30]) << 8 | h[31], uint32_t(2 * c.samples));
    }
    reset_zdd_state();
}

// A definition of a family other than the recorder's (and family 87) is written with 21 channel lines,
// however many it counts.
TEST_F(FileStatements, SavedDefinitionsOfOtherFamiliesHold21ChannelLines)
{
    QByteArray def = "SA\rV: 0210-32-02\rR: $0300\r";
    for (int n = 1; n <= 22; ++n)
        def += QStringLiteral("C%1 K%1    mV   $01 $01 $02 $00 $05 $00 $0001 $0800 $0003 $0000\r")
                   .arg(n, 2, 10, QLatin1Char('0'))
                   .toLatin1();
    write("in.def", def + "SE\r");
    run(QStringLiteral("LOAD DEF \"%1/in.def\"\nSAVE DEF \"%1/out.def\"\nEND\n").arg(tmp.path()));
    ASSERT_EQ(ex->rterror, NO_RTERROR) << qPrintable(lastAlert());
    QFile f(tmp.filePath("out.def"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    int lines = 0;
    for (const QByteArray &line : f.readAll().split('\r'))
        if (line.startsWith('C'))
            ++lines;
    EXPECT_EQ(lines, 21);
}

// SZDDHD writes the viewer panels' settings into the loaded recording: tclrun shows channel 2 in a
// viewer panel, which takes the channel's range and, for a channel without ticks, the default ticks; the
// recording loaded again holds the panel's ticks for that channel and leaves channel 1's as they were.
TEST_F(FileStatements, SzddhdKeepsTheViewerPanelsSettings)
{
    const QString path = tmp.filePath("r.zdd");
    write("s.tcl", QStringLiteral("SET SCREEN 800, 700, -1\nNEW SCREEN\n"
                                  "NZDDF \"%1\", 100, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\"\n"
                                  "NZDDC \"RESP\", 50, 1, 1, 0, 3, 2, \"mV\"\n"
                                  "ZDDGRAPH \"t\", 10, 10, 700, 300, 7, 1, 3, 0, 0, 0, 200, 0, 0, 5, 1, 1, 2, 2\n"
                                  "SZDDHD\nEND\n")
                       .arg(path)
                       .toUtf8());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(testpaths::binaryPath(QStringLiteral("/bin/tclrun")), {tmp.filePath("s.tcl")});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    reset_zdd_state();
    ASSERT_EQ(ZDUtils::LoadZddFile(path), 0);
    EXPECT_FLOAT_EQ(chpar[1].CP_FYRANGE, 100.0f);
    EXPECT_FLOAT_EQ(chpar[1].CP_FVTICKS, 1.0f);
    EXPECT_FLOAT_EQ(chpar[1].CP_FHTICKS, 10.0f);
    EXPECT_FLOAT_EQ(chpar[0].CP_FYRANGE, 100.0f);
    EXPECT_FLOAT_EQ(chpar[0].CP_FHTICKS, 0.0f);
    reset_zdd_state();
}

// CNT2ZDD through a script: the imported channel gives back the CNT file's samples as they are (the
// electrode's baseline lies in the channel's offset), and the length field counts the samples alone.
TEST_F(FileStatements, Cnt2zddKeepsTheSamplesAsTheyAre)
{
    QByteArray cnt(900 + 75, '\0');
    auto *p = reinterpret_cast<uint8_t *>(cnt.data());
    const auto le16 = [](uint8_t *at, uint16_t v) { at[0] = uint8_t(v), at[1] = uint8_t(v >> 8); };
    const auto le32 = [](uint8_t *at, uint32_t v) { for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i)); };
    le16(p + 370, 1);   // channels
    le16(p + 376, 100); // rate
    le32(p + 864, 4);   // samples
    p[900] = 'X';
    le16(p + 900 + 47, 30); // the electrode's baseline
    const float sensitivity = 204.8f, calib = 1.0f;
    std::memcpy(p + 900 + 59, &sensitivity, 4);
    std::memcpy(p + 900 + 71, &calib, 4);
    for (const int16_t s : {int16_t(-5), int16_t(7), int16_t(1000), int16_t(-32000)}) {
        cnt.append(char(uint16_t(s) & 0xFF));
        cnt.append(char(uint16_t(s) >> 8));
    }
    le32(reinterpret_cast<uint8_t *>(cnt.data()) + 886, uint32_t(cnt.size()));
    write("in.cnt", cnt);
    reset_zdd_state();
    const QString out = run(QStringLiteral("NFORMAT = 1.0\nCNT2ZDD \"%1/in.cnt\", \"%1/out.zdd\"\n"
                                           "LOAD ZDDFILE \"%1/out.zdd\"\nSET ALEN a1, 4\na1 = ZDDCHAN(1) 0\n"
                                           "PRINT a1[1], \" \", a1[2], \" \", a1[3], \" \", a1[4], \"\\n\"\nEND\n")
                                .arg(tmp.path()));
    EXPECT_EQ(ex->rterror, NO_RTERROR) << qPrintable(lastAlert());
    EXPECT_EQ(out, QStringLiteral("-5 7 1000 -32000\n"));
    QFile f(tmp.filePath("out.zdd"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray z = f.readAll();
    ASSERT_GE(z.size(), 12);
    EXPECT_EQ(QByteArray::fromRawData(z.constData() + 8, 4), QByteArray::fromHex("00000008")) << "four samples of two bytes";
    release_all_arrays();
    reset_zdd_state();
}

TEST_F(FileStatements, LoadSpilKeepsTheContainerInTheProgramFolder)
{
    // The container lies beside the program (the test executable here); this test's copy is removed again.
    int argc = 1;
    char name[] = "recorder_tests";
    char *argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    const QString container = program_folder() + QStringLiteral("/klspils.bin");
    QFile::remove(container);
    write("p.bin", QByteArray("US\x00\x40\x00\x00\x00\x00", 8));
    const struct {
        const char *script;
        uint16_t error;
    } cases[] = {
        {"LOAD SPIL \"%1/none.bin\", 1\nEND\n", RT_FILE_ERROR},
        {"LOAD SPIL \"%1/p.bin\", 4\nEND\n", RT_FILE_ERROR}, // no such slot: nothing written
        {"LOAD SPIL \"%1/p.bin\", -1\nEND\n", RT_FILE_ERROR},
        {"LOAD SPIL \"%1/p.bin\", 2\nEND\n", NO_RTERROR},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(errorOf(QString::fromLatin1(c.script)), c.error) << c.script;
        if (c.error != NO_RTERROR) {
            EXPECT_FALSE(QFile::exists(container));
        }
    }
    QFile f(container);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray image = f.readAll();
    f.close();
    QFile::remove(container);
    ASSERT_EQ(image.size(), 4096);
    EXPECT_EQ(image.left(16), QByteArray("US\0\0\0\0\x06\0\0\0\x00\x40\0\0\0\0", 16));
}

} // namespace
