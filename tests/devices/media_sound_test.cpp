// The sound routines behind the device seam: a stand-in device runs the stream callbacks itself, so the
// arrays, the tone's wave table and the last buffer are checked sample by sample without a sound card.
// The statements run through scripts, as a user writes them.
#include "devices/media/audio_device.h"
#include "devices/media/sound_stream.h"

#include "engine/arrays.h"
#include "shell/subsystems.h"
#include "tests/engine/compile_fixture.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// A device whose streams run only when the test pumps them.
class FakeDevice final : public audio::Device {
public:
    // The count goes up even when initError is returned. Tests compare inits with terminates to
    // see that each start of the audio layer was paired with an end.
    int32_t initialize() override
    {
        ++inits;
        return initError;
    }
    int32_t terminate() override
    {
        ++terminates;
        return 0;
    }
    bool hasDefaultOutput() override { return output; }
    bool hasDefaultInput() override { return input; }
    int32_t open(const audio::StreamRequest &r, audio::Stream &s) override
    {
        // A refused open leaves the count, the kept request and the flags as they were, so opens
        // counts successful opens only.
        if (openError)
            return openError;
        ++opens;
        // The copy outlives the call: pump() takes the callback, its user pointer, the buffer size
        // and the channel counts from it, and tests read it to see what was asked for.
        request = r;
        open_ = true;
        // Cleared here so that a new stream can run after an earlier one whose callback had
        // finished.
        completed = false;
        // The device serves as its own non-null stream handle. One set of flags describes the
        // stream, so the other methods ignore the handle they are given.
        s = this;
        return 0;
    }
    int32_t start(audio::Stream) override
    {
        started = true;
        return 0;
    }
    // Each call counts, whether or not a stream was running, so a test can tell one stop from two.
    int32_t stop(audio::Stream) override
    {
        ++stops;
        started = false;
        return 0;
    }
    int32_t close(audio::Stream) override
    {
        open_ = false;
        return 0;
    }
    // A stream whose callback has finished is inactive although it is still open and was never
    // stopped.
    bool isActive(audio::Stream) override { return open_ && started && !completed; }

    // Runs one callback of the stream's buffer size; the output, interleaved.
    std::vector<float> pump(const std::vector<float> &in = {})
    {
        // One call moves exactly the number of frames the stream was opened with; a frame holds
        // one sample per channel.
        const unsigned long n = request.framesPerBuffer;
        // The output starts as zeros. The max keeps a negative channel count from turning into a
        // huge size when it is converted to size_t.
        std::vector<float> out(n * size_t(std::max(request.outputChannels, 0)));
        std::vector<float> input = in;
        // Input shorter than the buffer is padded with silence and longer input is cut, so the
        // callback can read n full frames.
        input.resize(n * size_t(std::max(request.inputChannels, 0)));
        // A failed EXPECT only records the failure and execution goes on, hence the separate test
        // of completed before the callback is called.
        EXPECT_TRUE(open_ && started && !completed) << "no callback runs on a stream that does not run";
        // The callback returns false once it has nothing more to do, which marks the stream
        // completed. A direction without channels gets a null pointer in place of a buffer.
        if (!completed)
            completed = !request.callback(request.inputChannels ? input.data() : nullptr,
                                          request.outputChannels ? out.data() : nullptr, n, request.user);
        return out;
    }

    bool output = true, input = true;
    int32_t initError = 0, openError = 0;
    int inits = 0, terminates = 0, opens = 0, stops = 0;
    bool open_ = false, started = false, completed = false;
    audio::StreamRequest request;
};

class SoundStream : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        install_subsystems();
        // Comes after install_subsystems(), so the fake is the device in place when the test body
        // starts.
        audio::set_device(&dev);
    }
    void TearDown() override
    {
        // The order matters: sound is stopped while the device is still set, then the arrays go,
        // and the device pointer is cleared before dev, a member of this fixture, is destroyed.
        sound::PlayBeep(0, 0, 0);
        release_all_arrays();
        audio::set_device(nullptr);
        ScriptFixture::TearDown();
    }
    // Compiles and runs a script; its exit: the runtime error code.
    QString runScript(const QString &text) { return run(text); }

    FakeDevice dev;
};

// Fills array a_n (1-based) with values f(i) for i = 0 .. size-1.
template <class F>
void fill(int n, uint32_t size, F f)
{
    // Scripts count arrays and elements from 1, C++ from 0: a1[1] in a script is
    // abuffers[0].ADRESS[0] here.
    ABUFF &a = abuffers[n - 1];
    // ASSERT leaves only this function, and needs it to return void. If resizing fails, nothing is
    // written and the calling test carries on with the failure recorded.
    ASSERT_TRUE(redefine_elements(a, size));
    for (uint32_t i = 0; i < size; ++i)
        a.ADRESS[i] = f(i);
}

TEST_F(SoundStream, PlaysMonoOnBothChannelsAndStereoAsLeftAndRight)
{
    struct Case {
        const char *name;
        const char *statement;
        bool stereo;
    } cases[] = {{"mono", "PLAY ABF 1, 22050\n", false},
                 {"stereo", "PLAY ABF 1, 22050, 2\n", true},
                 {"a second array of -2 is mono", "PLAY ABF 1, 22050, -2\n", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The second array mirrors the first with the opposite sign, so swapped or doubled
        // channels show up in the samples. All values stay within -0.7 and 0.7.
        fill(1, 700, [](uint32_t i) { return double(i) / 1000.0; });
        fill(2, 700, [](uint32_t i) { return -double(i) / 1000.0; });
        // The device lives through all cases, so each one compares against the count it started
        // with.
        const int opensBefore = dev.opens;
        runScript(QString::fromLatin1(c.statement) + QStringLiteral("b1 = SOUND(0)\nPAUSE 0\n"));
        ASSERT_EQ(dev.opens, opensBefore + 1);
        // The run's end stopped the stream and released the arrays: the samples are checked on a stream
        // opened directly.
        fill(1, 700, [](uint32_t i) { return double(i) / 1000.0; });
        fill(2, 700, [](uint32_t i) { return -double(i) / 1000.0; });
        // A null second pointer means mono: the one array then goes to both channels.
        ASSERT_EQ(sound::PlayBuffer(abuffers[0].ADRESS, c.stereo ? abuffers[1].ADRESS : nullptr, 700, 22050), 0);
        EXPECT_EQ(dev.request.outputChannels, 2);
        EXPECT_EQ(dev.request.inputChannels, 0);
        EXPECT_EQ(dev.request.framesPerBuffer, 512u);
        EXPECT_EQ(dev.request.rate, 22050.0);
        EXPECT_EQ(sound::IsPlaying(), 1);
        const std::vector<float> first = dev.pump();
        // Frame i has its left sample at 2 * i and its right one at 2 * i + 1; 511 is the last
        // frame of the buffer.
        for (int i : {0, 1, 300, 511}) {
            const float l = float(i / 1000.0), r = c.stereo ? -l : l;
            EXPECT_FLOAT_EQ(first[size_t(2 * i)], l) << i;
            EXPECT_FLOAT_EQ(first[size_t(2 * i + 1)], r) << i;
            // Stereo playback is expected to leave the last buffer at 0, even though the mono case
            // before it had put samples there.
            EXPECT_DOUBLE_EQ(sound::last_sample(i), c.stereo ? 0.0 : i / 1000.0) << i;
        }
        EXPECT_EQ(sound::IsPlaying(), 1) << "188 samples are still to come";
        const std::vector<float> second = dev.pump();
        // The first buffer took samples 0 to 511, so 700 - 512 = 188 remain. Frame 187 of this
        // buffer is sample 699, which is 0.699, and frame 188 is the first one past the end.
        EXPECT_FLOAT_EQ(second[2 * 187], 0.699f);
        EXPECT_FLOAT_EQ(second[2 * 188], 0.0f) << "past the end: silence";
        EXPECT_FLOAT_EQ(second[2 * 511 + 1], 0.0f);
        EXPECT_EQ(sound::IsPlaying(), 0) << "the callback completed";
        EXPECT_TRUE(sound::stream_exists()) << "the handle stays until a stop";
        // Null arrays with length and rate 0 are the stop request; it returns 0 like a successful
        // start.
        EXPECT_EQ(sound::PlayBuffer(nullptr, nullptr, 0, 0), 0);
        EXPECT_FALSE(sound::stream_exists());
    }
}

TEST_F(SoundStream, NegativeRateCopiesTheLastBufferIntoAtMostTheArray)
{
    // Each value names its index, and the fraction .25 is exact in a float, so it survives the way
    // through the float buffer unchanged.
    fill(1, 1024, [](uint32_t i) { return 0.25 + double(i); });
    ASSERT_EQ(sound::PlayBuffer(abuffers[0].ADRESS, nullptr, 1024, 44100), 0);
    dev.pump();
    // One of two buffers has been played, so the stream still runs and has to be stopped here. The
    // last buffer keeps samples 0 to 511 beyond the stop and into the script's run.
    sound::PlayBuffer(nullptr, nullptr, 0, 0);
    // A 100-element array takes 100 samples and nothing lands behind it; a 600-element one takes 512.
    const QString out = runScript(QStringLiteral("SET ALEN a3, 100\nSET ALEN a4, 600\nPLAY ABF 3, -1\n"
                                                 "START AREC 4, -5\n"
                                                 "PRINT a3[1], \" \", a3[100], \" \", a4[512], \" \", a4[513], \"\\n\"\n"));
    // a3[100] is sample 99 and a4[512] is sample 511, the last one copied; a4[513] was never
    // written and still reads 0.
    EXPECT_EQ(out, QStringLiteral("0,2500 99,2500 511,2500 0,0000\n"));
}

TEST_F(SoundStream, RecordingFillsTheArrayAndNeverWritesPastItsEnd)
{
    // 700 elements: the second buffer of 512 reaches 324 samples past the end; a guard element behind the
    // array (the allocation's spare) stays 0.
    fill(5, 700, [](uint32_t) { return -9.0; });
    double *spare = abuffers[4].ADRESS + 700;
    *spare = 0;
    ASSERT_EQ(sound::RecordAudio(abuffers[4].ADRESS, 700, 8000), 0);
    EXPECT_EQ(dev.request.inputChannels, 1);
    EXPECT_EQ(dev.request.outputChannels, 0);
    EXPECT_EQ(dev.request.rate, 8000.0);
    // Multiples of 1/512 are exact in float and double, so the recorded values can be compared
    // without rounding.
    std::vector<float> in(512);
    for (int i = 0; i < 512; ++i)
        in[size_t(i)] = float(i) / 512.0f;
    dev.pump(in);
    EXPECT_EQ(sound::IsPlaying(), 1);
    // The sign tells the two buffers apart: elements 0 to 511 come from the first, 512 to 699 from
    // this one.
    for (float &v : in)
        v = -v;
    dev.pump(in);
    EXPECT_EQ(sound::IsPlaying(), 0) << "complete once the array is full";
    EXPECT_DOUBLE_EQ(abuffers[4].ADRESS[0], 0.0);
    EXPECT_DOUBLE_EQ(abuffers[4].ADRESS[511], 511.0 / 512.0);
    EXPECT_DOUBLE_EQ(abuffers[4].ADRESS[512], -0.0);
    // Element 699 is input sample 699 - 512 = 187 of the second buffer. At element 512 the
    // comparison treats -0.0 and 0.0 as equal; what counts is that the -9 is gone.
    EXPECT_DOUBLE_EQ(abuffers[4].ADRESS[699], -187.0 / 512.0);
    EXPECT_EQ(*spare, 0.0);
    EXPECT_DOUBLE_EQ(sound::last_sample(511), -511.0 / 512.0) << "the last buffer holds the whole input";
    sound::RecordAudio(nullptr, 0, 0);

    // Without an array the input only feeds the last buffer, until stopped.
    ASSERT_EQ(sound::RecordAudio(nullptr, 0, 8000), 0);
    for (int k = 0; k < 3; ++k)
        dev.pump(in);
    EXPECT_EQ(sound::IsPlaying(), 1);
    runScript(QStringLiteral("STOP AREC\n"));
    EXPECT_FALSE(sound::stream_exists());
}

TEST_F(SoundStream, ToneTablesFollowRateLoudnessAndType)
{
    struct Case {
        // The table holds one period, 44100 / rate samples: 441 gives 100, and 10 would give 4410
        // but is held to 3000. The amplitude is the loudness over 60, so -30 gives 30 / 60 = 0.5
        // and 150 counts as 100.
        double rate, loud, type;
        int32_t table;
        double amplitude;
    } cases[] = {{441, 60, 1, 100, 1.0},
                 {10, 60, 1, 3000, 1.0},       // limited to 3000 samples (14.7 Hz)
                 {441, 150, 0, 100, 100.0 / 60}, // capped above 100
                 {441, -30, 0, 100, 0.5},      // the absolute value
                 {44100, 60, 1, 1, 1.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        ASSERT_EQ(sound::PlayBeep(c.rate, c.loud, c.type), 0);
        EXPECT_EQ(sound::tablesize(), c.table);
        EXPECT_DOUBLE_EQ(sound::tone_amplitude(), c.amplitude);
        EXPECT_EQ(dev.request.framesPerBuffer, 64u);
        EXPECT_EQ(dev.request.rate, 44100.0);
        const std::vector<float> out = dev.pump();
        // A buffer of 64 frames covers the middle of a 100-sample table, so the step from frame 49
        // to frame 50 can be seen in one pump.
        if (c.type == 0 && c.table == 100) {
            EXPECT_FLOAT_EQ(out[2 * 49], 0.0f) << "the first half of a pulse is 0";
            EXPECT_FLOAT_EQ(out[2 * 50 + 1], float(c.amplitude));
        }
        if (c.type == 1 && c.table == 100) {
            // Sample 25 of 100 lies at a quarter turn, where the sine is 1 and the output equals
            // the amplitude.
            EXPECT_FLOAT_EQ(out[2 * 25], float(c.amplitude)) << "a quarter period of the sine";
        }
        // Without this stop the next PlayBeep would find a tone running and leave its table as it
        // is.
        sound::PlayBeep(0, 0, 0);
    }
}

TEST_F(SoundStream, ASecondToneOpensNoStreamAndBrateRetunesAtTheBufferEnd)
{
    runScript(QStringLiteral("PLAY BEEP 441, 60, 1\nPLAY BEEP 882, 60, 0\nPAUSE 0\n"));
    EXPECT_EQ(dev.opens, 1);
    EXPECT_EQ(dev.inits, dev.terminates) << "the run's end stopped the tone";

    ASSERT_EQ(sound::PlayBeep(441, 60, 1), 0);
    ASSERT_EQ(sound::PlayBeep(882, 60, 1), 0);
    // One open came from the script and one from the first direct call; the second direct call
    // added none.
    EXPECT_EQ(dev.opens, 2);
    EXPECT_EQ(sound::tablesize(), 100) << "the running tone goes on unchanged";
    dev.pump();
    sound::SetBrate(882);
    // The size changes at once, 44100 / 882 = 50, while the wave itself is rebuilt only when a
    // buffer ends.
    EXPECT_EQ(sound::tablesize(), 50);
    dev.pump(); // regenerates at the end of this buffer
    // Sample 12 tells the tables apart: about 0.998 with 50 samples per period, but about 0.685
    // with the former 100.
    EXPECT_NEAR(sound::wave_sample(12), std::sin(2 * std::numbers::pi * 12 / 50), 1e-6);
    const std::vector<float> out = dev.pump();
    for (int i = 0; i < 64; ++i)
        EXPECT_LT(std::fabs(out[size_t(2 * i)]), 1.0001f);
}

TEST_F(SoundStream, RatesWithoutASamplePerPeriodChangeNothing)
{
    // Above 44100 Hz the table would have 0 samples; 0 and below, and NaN, are no rates for SET BRATE.
    ASSERT_EQ(sound::PlayBeep(441, 60, 1), 0);
    // 44100 / 50000 is below 1 and would truncate to a table of no samples.
    for (double r : {0.0, -5.0, 50000.0, std::nan("")}) {
        sound::SetBrate(r);
        EXPECT_EQ(sound::tablesize(), 100) << r;
        // Retuning takes effect at a buffer's end, so a buffer is run after each rejected rate and
        // the size is checked again afterwards.
        dev.pump();
    }
    // The tone must be stopped first; otherwise the calls below would open nothing merely because
    // a tone was already running.
    sound::PlayBeep(0, 0, 0);
    const int opens = dev.opens;
    EXPECT_EQ(sound::PlayBeep(50000, 60, 1), 0);
    EXPECT_EQ(sound::PlayBeep(1e300, 60, 1), 0);
    EXPECT_EQ(dev.opens, opens) << "no tone";
    EXPECT_EQ(sound::tablesize(), 100);
    const QString out = runScript(QStringLiteral("SET BRATE 0\nSET BRATE 99999\nPLAY BEEP 45000, 60, 1\n"
                                                 "PRINT SOUND(0), \"\\n\"\n"));
    EXPECT_EQ(out, QStringLiteral("0,0000\n"));
    EXPECT_EQ(ex->rterror, 0);
}

TEST_F(SoundStream, AnArrayFreedWhileItPlaysOrRecordsStopsTheStreamFirst)
{
    // SET ALEN of the playing array, and of the array being recorded into: the stream is stopped before
    // the storage goes, so no callback can reach it afterwards.
    for (const char *form : {"PLAY ABF 1, 44100\n", "START AREC 1, 44100\n"}) {
        SCOPED_TRACE(form);
        // The count must rise by exactly one: SET ALEN stops the stream, and the end of the run
        // finds nothing left to stop.
        const int stops = dev.stops;
        // Nothing pumps the device during the script, so SOUND(0) going from 1 to 0 is due to SET
        // ALEN and not to the callback reaching the array's end.
        runScript(QStringLiteral("SET ALEN a1, 5000\n") + QString::fromLatin1(form) +
                  QStringLiteral("b1 = SOUND(0)\nSET ALEN a1, 10\nb2 = SOUND(0)\nPRINT b1, \" \", b2, \"\\n\"\n"));
        EXPECT_EQ(headless.printed, QStringLiteral("1,0000 0,0000\n"));
        EXPECT_EQ(dev.stops, stops + 1);
    }
    // Another array's release leaves the stream alone.
    runScript(QStringLiteral("SET ALEN a1, 5000\nSET ALEN a2, 5\nPLAY ABF 1, 44100\nSET ALEN a2, 10\n"
                             "PRINT SOUND(0), \"\\n\"\n"));
    EXPECT_EQ(headless.printed, QStringLiteral("1,0000\n"));
}

TEST_F(SoundStream, StatementErrors)
{
    // Array numbers 0 and 101 are out of range. A second array must match the first in length, so
    // 11 against 10 fails, as does the empty a3. Sound slots 33, -1 and the fraction 0.5 are
    // refused as an index, before the file matters.
    struct Case {
        const char *script;
        int16_t error;
    } cases[] = {
        {"PLAY ABF 0, 44100\n", RT_PARAM_ERROR},
        {"PLAY ABF 101, 44100\n", RT_PARAM_ERROR},
        {"PLAY ABF 1, 44100\n", RT_PARAM_ERROR}, // empty array
        {"SET ALEN a1, 10\nPLAY ABF 1, 44100, 0.5\n", RT_PARAM_ERROR},
        {"SET ALEN a1, 10\nSET ALEN a2, 11\nPLAY ABF 1, 44100, 2\n", RT_PARAM_ERROR},
        {"SET ALEN a1, 10\nPLAY ABF 1, 44100, 3\n", RT_PARAM_ERROR},
        {"START AREC 101, 8000\n", RT_PARAM_ERROR},
        {"START AREC 7, 8000\n", RT_PARAM_ERROR},
        {"PLAY SOUND \"x.wav\", 50, 33\n", RT_INDEX_ERROR},
        {"PLAY SOUND \"x.wav\", 50, -1\n", RT_INDEX_ERROR},
        {"PLAY SOUND \"x.wav\", 50, 0.5\n", RT_INDEX_ERROR},
        {"PLAY SOUND \"no such file.wav\", 50, 3\n", RT_FILE_ERROR},
        {"STOP SOUND 33\n", RT_INDEX_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        const int opens = dev.opens;
        runScript(QString::fromLatin1(c.script));
        EXPECT_EQ(ex->rterror, c.error);
        EXPECT_EQ(dev.opens, opens) << "a failing statement makes no sound";
    }
    // Slot 0 plays the system sound at the volume's absolute value and ignores the name; an empty name only
    // stops the slot.
    headless.sounds.clear();
    headless.soundVolumes.clear();
    runScript(QStringLiteral("PLAY SOUND \"no such file.wav\", 80, 0\nPLAY SOUND \"\", 80, 3\nSTOP SOUND 5\n"
                             "PLAY SOUND \"x\", -35, 0\nPLAY SOUND \"x\", 100, 0\n"));
    EXPECT_EQ(ex->rterror, 0);
    // Only the three statements for slot 0 leave an entry: the empty name and STOP SOUND play
    // nothing. Their volumes are 80, 35 from -35, and 100.
    EXPECT_EQ(headless.sounds, (QStringList{QStringLiteral("Frog"), QStringLiteral("Frog"), QStringLiteral("Frog")}));
    EXPECT_EQ(headless.soundVolumes, (QList<double>{80, 35, 100}));
}

TEST_F(SoundStream, DeviceErrorsShowTheAudioAlertAndEndTheRun)
{
    struct Case {
        const char *script;
        int32_t error;
    } cases[] = {{"SET ALEN a1, 10\nPLAY ABF 1, 44100\n", -9997},
                 {"PLAY BEEP 441, 60, 1\n", -9996},
                 {"SET ALEN a1, 10\nSTART AREC 1, 8000\n", -9999}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        // The layer starts normally and only opening the stream fails, so the error path has to
        // end the layer itself.
        dev.openError = c.error;
        headless.alerts.clear();
        runScript(QString::fromLatin1(c.script) + QStringLiteral("PRINT \"not reached\"\n"));
        EXPECT_EQ(ex->rterror, RT_IO_ERROR);
        // ASSERT rather than EXPECT, because front() on an empty list is undefined.
        ASSERT_FALSE(headless.alerts.empty());
        EXPECT_EQ(headless.alerts.front().title, QStringLiteral("Audio error!"));
        // The alert shows the code as an unsigned number: -9997 appears as 4294967296 - 9997 =
        // 4294957299.
        EXPECT_EQ(headless.alerts.front().text, QStringLiteral("Error: %1").arg(uint32_t(c.error)));
        EXPECT_EQ(dev.inits, dev.terminates) << "the layer was ended again";
    }
    dev.openError = 0;
}

TEST_F(SoundStream, WithoutADefaultDeviceNothingPlaysAndTheRunGoesOn)
{
    // A missing device is not an error, unlike a failed open: the statements do nothing, SOUND(0)
    // stays 0 and no runtime error is set.
    dev.output = dev.input = false;
    const QString out = runScript(QStringLiteral("SET ALEN a1, 10\nPLAY ABF 1, 44100\nPRINT SOUND(0)\n"
                                                 "START AREC 1, 8000\nPLAY BEEP 441, 60, 1\nPRINT \" \", SOUND(0), \"\\n\"\n"));
    EXPECT_EQ(out, QStringLiteral("0,0000 0,0000\n"));
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_EQ(dev.opens, 0);
    EXPECT_EQ(dev.inits, dev.terminates);
}

} // namespace

namespace {

// SET GSVOL holds each channel to 0 .. 100 percent and sets the output volume of what the device plays:
// a word per channel, 65535 full, the fraction truncated.
TEST_F(SoundStream, GsvolSetsTheOutputVolumeOfEachChannel)
{
    struct Case {
        const char *statement;
        // The left channel is the low word and the right one the high word. 150 and -5 are held to
        // 100 and 0, giving 0x0000FFFF; 50 percent is 32767.5, truncated to 32767 or 0x7FFF.
        uint32_t volume;
        float left, right; // the gain a full-scale sample comes out with
    } cases[] = {
        {"SET GSVOL 150, -5\n", 0x0000FFFFu, 1.0f, 0.0f},
        {"SET GSVOL 50, 50\n", 0x7FFF7FFFu, 32767.0f / 65535.0f, 32767.0f / 65535.0f},
        {"SET GSVOL 0, 100\n", 0xFFFF0000u, 0.0f, 1.0f},
        {"SET GSVOL 100, 100\n", 0xFFFFFFFFu, 1.0f, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        const QString out = runScript(QString::fromLatin1(c.statement) + QStringLiteral("PRINT \"on\"\n"));
        EXPECT_EQ(out, QStringLiteral("on"));
        EXPECT_EQ(ex->rterror, 0);
        EXPECT_EQ(sound::WaveOutVolume(), c.volume);
        // Samples of 1.0 make the output equal to the gain. With 600 of them the stream is still
        // running after one buffer, so it is stopped before the tone starts.
        fill(1, 600, [](uint32_t) { return 1.0; });
        ASSERT_EQ(sound::PlayBuffer(abuffers[0].ADRESS, nullptr, 600, 22050), 0);
        const std::vector<float> played = dev.pump();
        EXPECT_FLOAT_EQ(played[0], c.left);
        EXPECT_FLOAT_EQ(played[1], c.right);
        EXPECT_DOUBLE_EQ(sound::last_sample(0), 1.0) << "the last buffer holds the samples as they are";
        sound::PlayBuffer(nullptr, nullptr, 0, 0);
        // A pulse of 100 samples is at full amplitude from frame 50 on, so the 64 frames of one
        // buffer contain its peak.
        ASSERT_EQ(sound::PlayBeep(441, 60, 0), 0);
        const std::vector<float> tone = dev.pump();
        float peakLeft = 0, peakRight = 0;
        for (size_t i = 0; i + 1 < tone.size(); i += 2) {
            peakLeft = std::max(peakLeft, std::fabs(tone[i]));
            peakRight = std::max(peakRight, std::fabs(tone[i + 1]));
        }
        EXPECT_NEAR(peakLeft, float(sound::tone_amplitude()) * c.left, 1e-6);
        EXPECT_NEAR(peakRight, float(sound::tone_amplitude()) * c.right, 1e-6);
        sound::PlayBeep(0, 0, 0);
    }
    dev.output = dev.input = false;
    EXPECT_EQ(runScript(QStringLiteral("SET GSVOL 20, 30\nPRINT \"no device, on\"\n")), QStringLiteral("no device, on"));
    EXPECT_EQ(ex->rterror, 0);
    // The volume outlasts a run, so it is set back to full for whatever test follows in the same
    // process.
    runScript(QStringLiteral("SET GSVOL 100, 100\n"));
    EXPECT_EQ(sound::WaveOutVolume(), 0xFFFFFFFFu);
}

// No screen recorder is installed: START SREC reads its operands and records nothing, STOP SREC stops
// nothing, and the run goes on.
TEST_F(SoundStream, ScreenRecordingStatementsReadTheirOperandsAndGoOn)
{
    // The second START SREC takes a joined string as its name and one more operand than the first;
    // both forms must be read to their end for the next statement to run.
    const QString out = runScript(QStringLiteral("STOP SREC\nSTART SREC \"/rec.mov\", 0, 0, 320, 240, 1, 2\n"
                                                 "START SREC \"x\" + \"y\", 1, 2, 3, 4, 5, 6, 0.5\nSTOP SREC\n"
                                                 "PRINT \"on\"\n"));
    EXPECT_EQ(out, QStringLiteral("on"));
    EXPECT_EQ(ex->rterror, 0);
}

} // namespace
