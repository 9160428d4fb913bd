// The media statements through the front door: tclrun with ALSA's default device pointing at files (a
// file plugin over the null device, from an ~/.asoundrc in a temporary home), so what is played lands in
// a file and what is recorded comes from one; and tclrun on this machine's own configuration, which has
// no sound card.
#include "tests/support/Tclrun.h"
#include "tests/support/TestPaths.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Result {
    int status = -1;
    QString out, err;
};

class MediaFrontDoor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("home"));
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // The file stand-in for the sound card: playback into out.raw, capture from in.raw (both raw float
    // samples in the stream's format).
    void soundFiles()
    {
        QFile rc(path(QStringLiteral("home/.asoundrc")));
        ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
        rc.write(QStringLiteral("pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"%1\"\n"
                                "  infile \"%2\"\n  format \"raw\"\n}\n")
                     .arg(path(QStringLiteral("out.raw")), path(QStringLiteral("in.raw")))
                     .toUtf8());
    }

    // tclrun's environment: the temporary home, and GStreamer's plugin registry kept beside the tests,
    // as a user's is kept between runs (each new home would otherwise scan every plugin again, which
    // takes seconds on a loaded machine).
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        if (!env.contains(QStringLiteral("GST_REGISTRY")))
            env.insert(QStringLiteral("GST_REGISTRY"), testpaths::binaryPath(QStringLiteral("/gst-registry.bin")));
        if (withoutDisplay) {
            // As on a machine without one: tclrun itself chooses the offscreen platform.
            for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                env.remove(QString::fromLatin1(name));
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        return env;
    }

    Result tclrun(const QString &script)
    {
        const tclrun_support::RunResult r = tclrun_support::Tclrun(dir).run(script, environment());
        return {r.status, r.out, r.err};
    }

    std::vector<float> played()
    {
        QFile f(path(QStringLiteral("out.raw")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray b = f.readAll();
        std::vector<float> v(size_t(b.size()) / sizeof(float));
        std::memcpy(v.data(), b.constData(), v.size() * sizeof(float));
        return v;
    }

    QTemporaryDir dir;
    bool withoutDisplay = false;
};

// The index of the first sample that is not 0 (playback may be preceded by silence).
size_t first_sound(const std::vector<float> &v)
{
    size_t i = 0;
    while (i < v.size() && v[i] == 0.0f)
        ++i;
    return i;
}

TEST_F(MediaFrontDoor, PlayAbfWritesTheArraysAsLeftAndRight)
{
    soundFiles();
    // Half a second: a ramp on the left, one of half its slope on the right.
    const Result r = tclrun(QStringLiteral(
        "SET ALEN a1, 22050\nSET ALEN a2, 22050\n"
        "FOR b1 1 22050 1\na1[b1] = b1 / 32768\na2[b1] = b1 / 65536\nNEXT\n"
        "PLAY ABF 1, 44100, 2\n"
        "PAUSE 1\nPRINT \"after \", SOUND(0), \"\\n\"\n"
        "PLAY ABF 1, -1\nPRINT \"last \", a1[1], \"\\n\"\n"));
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        // (The null device takes the samples faster than they would sound: whether SOUND(0) still reads 1
    // right after the start depends on the machine's speed, so only the end is checked here.)
    // The last buffer began at sample 22017: the mean of both channels there.
    EXPECT_EQ(r.out, QStringLiteral("after 0,0000\nlast 0,5039\n"));
    const std::vector<float> v = played();
    const size_t s = first_sound(v);
    ASSERT_EQ(s % 2, 0u) << "frames of two channels";
    ASSERT_GE(v.size(), s + 2 * 22050);
    for (size_t i = 0; i < 22050; ++i) {
        ASSERT_FLOAT_EQ(v[s + 2 * i], float((i + 1) / 32768.0)) << i;
        ASSERT_FLOAT_EQ(v[s + 2 * i + 1], float((i + 1) / 65536.0)) << i;
    }
    for (size_t i = s + 2 * 22050; i < v.size(); ++i)
        ASSERT_EQ(v[i], 0.0f) << "silence after the end, " << i;
}

TEST_F(MediaFrontDoor, StartArecRecordsTheInputIntoTheArray)
{
    soundFiles();
    {
        QFile in(path(QStringLiteral("in.raw")));
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
        std::vector<float> v(20000);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = float(i % 1000) / 1000.0f;
        in.write(reinterpret_cast<const char *>(v.data()), qint64(v.size() * sizeof(float)));
    }
    const Result r = tclrun(QStringLiteral(
        "SET ALEN a1, 3000\nSTART AREC 1, 8000\nPAUSE 1\nPRINT SOUND(0), \"\\n\"\n"
        "b2 = 0\nFOR b1 2 3000 1\nb3 = a1[b1] - a1[b1 - 1]\nIF b3 < 0\nTHEN b3 = b3 + 1\nENDIF\n"
        "IF ABS(b3 - 0.001) > 0.00001\nTHEN b2 = b2 + 1\nENDIF\nNEXT\nPRINT \"steps off \", b2, \"\\n\"\n"));
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("0,0000\nsteps off 0,0000\n"));
}

TEST_F(MediaFrontDoor, PlayBeepPlaysTheWaveTableOnBothChannels)
{
    soundFiles();
    const Result r = tclrun(QStringLiteral("PLAY BEEP 441, 60, 1\nPLAY BEEP 882, 60, 1\nPAUSE 0.3\n"
                                           "PRINT SOUND(0), \"\\n\"\nPLAY BEEP 0, 0, 0\nPRINT SOUND(0), \"\\n\"\n"));
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("1,0000\n0,0000\n"));
    const std::vector<float> v = played();
    const size_t s = first_sound(v) & ~size_t(1);
    ASSERT_GE(v.size(), s + 2 * 4410) << "0.1 s of tone at least";
    // (The first sample of the table is 0: the first sound is its second.)
    // One sine period of 100 samples at full amplitude (loudness 60), the second start changed nothing.
    const size_t p = s / 2;
    for (size_t i = 0; i < 4000; ++i) {
        const double expected = std::sin(2 * M_PI * double((i + 1) % 100) / 100.0);
        ASSERT_NEAR(v[2 * (p + i)], expected, 1e-5) << i;
        ASSERT_EQ(v[2 * (p + i)], v[2 * (p + i) + 1]) << i;
    }
}

TEST_F(MediaFrontDoor, SpeakIsHeardOnTheDefaultOutput)
{
    soundFiles();
    const Result r = tclrun(QStringLiteral("SPEAK \"Hello\"\nPAUSE 1.5\n"));
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    const std::vector<float> v = played();
    double energy = 0;
    for (float x : v)
        energy += double(x) * x;
    EXPECT_GT(v.size(), 8820u) << "0.2 s of speech at least";
    EXPECT_GT(energy, 1.0);
}

TEST_F(MediaFrontDoor, DeviceErrorsEndTheRunWithTheAudioAlert)
{
    soundFiles();
    const Result r = tclrun(QStringLiteral("SET ALEN a1, 10\nPLAY ABF 1, 1000000000\nPRINT \"not reached\"\n"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, QString());
    EXPECT_TRUE(r.err.contains(QRegularExpression(QStringLiteral("^ALERT Audio error! \\| Error: 42949\\d{5}$"),
                                                  QRegularExpression::MultilineOption)))
        << qPrintable(r.err);
    EXPECT_TRUE(played().empty() || first_sound(played()) == played().size()) << "no sound";
}

TEST_F(MediaFrontDoor, WithoutASoundCardTheStatementsReportAndGoOn)
{
    const Result r = tclrun(QStringLiteral(
        "SET ALEN a1, 100\nPLAY ABF 1, 44100\nPLAY BEEP 441, 60, 1\nSTART AREC 1, 8000\nSPEAK \"nothing\"\n"
        "PRINT SOUND(0), \"\\n\"\nPLAY ABF 1, -1\nSTOP AREC\nPLAY BEEP 0, 0, 0\nSET ALEN a1, 0\nPLAY ABF 1, 44100\n"));
    EXPECT_EQ(r.status, 2) << "the last PLAY ABF names an empty array";
    EXPECT_EQ(r.out, QStringLiteral("0,0000\n"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("Error: No default output device.\n"))) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Error: No default input device.\n")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("| Parameter error")));
    EXPECT_FALSE(r.err.contains(QStringLiteral("Audio error!")));
}

// A WAV file of seconds of a 440 Hz tone, 16-bit mono at 22050 Hz.
void write_wav(const QString &file, double seconds)
{
    const uint32_t n = uint32_t(22050 * seconds);
    QByteArray b;
    auto u32 = [&b](uint32_t v) { b.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&b](uint16_t v) { b.append(reinterpret_cast<const char *>(&v), 2); };
    b.append("RIFF");
    u32(36 + 2 * n);
    b.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(22050);
    u32(44100);
    u16(2);
    u16(16);
    b.append("data");
    u32(2 * n);
    for (uint32_t i = 0; i < n; ++i)
        u16(uint16_t(int16_t(8000 * std::sin(2 * M_PI * 440 * i / 22050.0))));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
}

TEST_F(MediaFrontDoor, SoundSlotsPlayFilesAndStop)
{
    write_wav(path(QStringLiteral("tone.wav")), 2);
    const Result r = tclrun(QStringLiteral(
        "PLAY SOUND \"tone.wav\", 80, 3\nPRINT \"slot \", SOUND(3), \" \", SOUND(4), \"\\n\"\n"
        "STOP SOUND 3\nPRINT \"stopped \", SOUND(3), \"\\n\"\n"
        "PLAY SOUND \"tone.wav\", 80, 32\nPLAY SOUND \"\", 0, 32\nPRINT \"emptied \", SOUND(32), \"\\n\"\n"
        "PLAY SOUND \"run.tcl\", 80, 4\nPRINT \"not reached\\n\"\n"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, QStringLiteral("slot 1,0000 0,0000\nstopped 0,0000\nemptied 0,0000\n"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("near line: 8! | File IO error"))) << qPrintable(r.err);
}

// Loading a sound never blocks the run. Given the file by its name, the media service could block
// setSource() for good when its own threads reached the output while the call was still starting the
// player: about once in a few hundred loads, most often on a busy machine. Eight runs at once, each
// loading the sound again and again for 8 seconds, keep the machine busy enough to meet that; each run
// ends by the clock, however many loads a slow machine gets through.
TEST_F(MediaFrontDoor, ManySoundLoadsAtOnceNeverBlockTheRun)
{
    write_wav(path(QStringLiteral("tone.wav")), 1);
    const QProcessEnvironment env = environment();
    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    std::vector<std::unique_ptr<tclrun_support::Tclrun>> runs;
    for (int i = 0; i < 8; ++i) {
        dirs.push_back(std::make_unique<QTemporaryDir>());
        ASSERT_TRUE(QFile::copy(path(QStringLiteral("tone.wav")), dirs.back()->filePath(QStringLiteral("tone.wav"))));
        runs.push_back(std::make_unique<tclrun_support::Tclrun>(*dirs.back()));
        runs.back()->start(QStringLiteral("TIME = 0\n:again\nPLAY SOUND \"tone.wav\", 80, 3\nSTOP SOUND 3\n"
                                          "IF TIME < 8000 GOTO :again\nPRINT \"done\\n\"\n"),
                           env);
    }
    for (auto &run : runs) {
        const tclrun_support::RunResult r = run->finish();
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_EQ(r.out, QStringLiteral("done\n"));
    }
}

// Without a display a sound file still ends: WAIT SOUND returns once it has played (the media framework
// tells the end through the application's events, which the waits hand on), and the slot reads 0 after.
// A wait that never ended would fail at the fixture's time limit instead of hanging.
TEST_F(MediaFrontDoor, WaitSoundEndsWithoutADisplay)
{
    write_wav(path(QStringLiteral("tone.wav")), 0.5);
    withoutDisplay = true;
    const Result r = tclrun(QStringLiteral("PLAY SOUND \"tone.wav\", 80, 3\nPRINT \"playing \", SOUND(3), \"\\n\"\n"
                                           "WAIT SOUND 3\nPRINT \"ended \", SOUND(3), \"\\n\"\n"
                                           "PLAY SOUND \"tone.wav\", 80, 32\nWAIT SOUND 32\n"
                                           "PRINT \"again \", SOUND(32), \"\\n\"\n"));
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("playing 1,0000\nended 0,0000\nagain 0,0000\n"));
}

// A timer with flag 4 plays the sound file of its string variable when it expires: in the slot its number
// names when that lies in 1..32, in the first slot for any other number (0, also when left out, 40, -3).
// (The slots play through the media framework, which does not reach the file stand-in of the sound card:
// the slot that plays is read back with SOUND.)
TEST_F(MediaFrontDoor, TimerSoundPlaysInTheSlotItNamesElseTheFirst)
{
    write_wav(path(QStringLiteral("tone.wav")), 2);
    struct Case {
        const char *number; // the timer's sound number, as the statement's last operand
        const char *playing; // SOUND(1), SOUND(3) and the timer's variable after it expired
    };
    const Case cases[] = {
        {"", "1,0000 0,0000 0,0000"},
        {", 0", "1,0000 0,0000 0,0000"},
        {", 40", "1,0000 0,0000 0,0000"},
        {", -3", "1,0000 0,0000 0,0000"},
        {", 3", "0,0000 1,0000 0,0000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        const Result r = tclrun(QStringLiteral("s1 = \"tone.wav\"\nSET TIMER 1, 5, 20, 4, 1%1\nPAUSE 0.4\n"
                                               "PRINT SOUND(1), \" \", SOUND(3), \" \", b5, \"\\n\"\n")
                                    .arg(QLatin1String(c.number)));
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_EQ(r.out, QString::fromLatin1(c.playing) + u'\n');
    }
}

TEST_F(MediaFrontDoor, CaptureWithoutACameraPreviewsNothingAndTheRunGoesOn)
{
    // This machine has no camera: a preview and a recording start, show nothing and write no file; the
    // prefix test of VREC starts nothing at all; STOP ends whatever runs.
    const Result r = tclrun(QStringLiteral(
        "SET SCREEN 200, 100, -1\nNEW SCREEN\n"
        "START VREC \"\", 0, 0, 100, 50, 1, 0\n"
        "START VREC \"clip.mp4\", 0, 0, 100, 50, 1, 0\n"
        "STOP VREC\n"
        "START VREC \"-clip.mp4\", 0, 0, 100, 50, 3, 0\n"
        "START VREC2 \"clip2.mp4\", 0, 0, 100, 50, 9, 0, 1, 2, 3, 4\n"
        "STOP VREC2\nPRINT \"on\\n\"\n"));
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("on\n"));
    for (const char *name : {"clip.mp4", "-clip.mp4", "clip2.mp4"})
        EXPECT_FALSE(QFile::exists(path(QString::fromLatin1(name)))) << name;
}

TEST_F(MediaFrontDoor, LaunchPassesTheParametersAsArgumentsWithoutAShell)
{
    const QString script = path(QStringLiteral("args.sh"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"%1.tmp\"\nmv \"%1.tmp\" \"%1\"\n")
                    .arg(path(QStringLiteral("args.txt")))
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const Result r = tclrun(QStringLiteral("LAUNCH \"%1\", \"one 'two three' $(touch %2) ;rm * `id`\"\nPRINT \"on\\n\"\n")
                                .arg(script, path(QStringLiteral("touched"))));
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("on\n"));
    QFile args(path(QStringLiteral("args.txt")));
    for (int i = 0; i < 500 && !args.exists(); ++i)
        QThread::msleep(10);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()),
              QStringLiteral("one\n'two\nthree'\n$(touch\n%1)\n;rm\n*\n`id`\n").arg(path(QStringLiteral("touched"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("touched"))));
}

} // namespace
