// A headless run: the headless platform with a fake clock, services that record what the engine asks of
// them, and one interpreter with a hand-built program.
#pragma once

#include "platform/HeadlessPlatform.h"
#include "tests/support/ProgramBuilder.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/paths.h"
#include "engine/services.h"
#include "engine/timebase.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Every call the engine makes into the other subsystems, in order, as "name" or "name:arg".
struct CallLog {
    std::vector<std::string> calls;
    int count(const std::string &name) const
    {
        int n = 0;
        for (const auto &c : calls)
            n += c == name;
        return n;
    }
    void clear() { calls.clear(); }
};

struct RecordingScreens : services::Screens {
    CallLog &log;
    std::function<void()> onVbl; // WAIT VBL runs this inside getvbl(3, 0)
    int moviePlayingRounds = 0;  // isMoviePlaying answers true this many times
    explicit RecordingScreens(CallLog &l) : log(l) {}
    void ShowClock(TCL_EXECUTE &) override { log.calls.push_back("ShowClock"); }
    void UpdateValues(TCL_EXECUTE &) override { log.calls.push_back("UpdateValues"); }
    void UpdateGraph(TCL_EXECUTE &) override { log.calls.push_back("UpdateGraph"); }
    double getvbl(uint16_t op, uint16_t screen) override
    {
        log.calls.push_back("getvbl:" + std::to_string(op) + "," + std::to_string(screen));
        if (op == 3 && onVbl)
            onVbl();
        return 0;
    }
    bool isMoviePlaying(QObject *, uint16_t slot) override
    {
        log.calls.push_back("isMoviePlaying:" + std::to_string(slot));
        return moviePlayingRounds-- > 0;
    }
    void KillControls(QObject *) override { log.calls.push_back("KillControls"); }
    void StopGraph(QObject *, int16_t slot) override { log.calls.push_back("StopGraph:" + std::to_string(slot)); }
    void KillSprites(QObject *) override { log.calls.push_back("KillSprites"); }
    void KillPicts(QObject *) override { log.calls.push_back("KillPicts"); }
    void CloseOPenMovies(QObject *) override { log.calls.push_back("CloseOPenMovies"); }
    void releaseAllDisplays() override { log.calls.push_back("releaseAllDisplays"); }
    void releaseView(QObject *v) override { log.calls.push_back("releaseView:" + v->objectName().toStdString()); }
    void endModalSession(QObject *s) override { log.calls.push_back("endModalSession:" + s->objectName().toStdString()); }
    void closeWindow(QObject *w) override { log.calls.push_back("closeWindow:" + w->objectName().toStdString()); }
    void closeCopyWindow(QObject *w, QObject *) override
    {
        log.calls.push_back("closeCopyWindow:" + w->objectName().toStdString());
    }
    void FreeCHGBuff() override { log.calls.push_back("FreeCHGBuff"); }
    void showCursor() override { log.calls.push_back("showCursor"); }
};

struct RecordingRecorder : services::Recorder {
    CallLog &log;
    int soundPlayingRounds = 0; // soundPlaying answers true this many times
    std::function<void()> onOnlineTask;
    explicit RecordingRecorder(CallLog &l) : log(l) {}
    void refreshSerialList() override { log.calls.push_back("refreshSerialList"); }
    void OnlineTask() override
    {
        log.calls.push_back("OnlineTask");
        if (onOnlineTask)
            onOnlineTask();
    }
    void tboxhandler() override { log.calls.push_back("tboxhandler"); }
    void pbhandler() override { log.calls.push_back("pbhandler"); }
    void CloseSports() override { log.calls.push_back("CloseSports"); }
    void CloseCPorts() override { log.calls.push_back("CloseCPorts"); }
    int bitbang(uint16_t c) override
    {
        log.calls.push_back("bitbang:" + std::to_string(c));
        return 0;
    }
    void clearSounds() override { log.calls.push_back("clearSounds"); }
    void stopSounds() override { log.calls.push_back("stopSounds"); }
    bool soundPlaying(int slot) override
    {
        log.calls.push_back("soundPlaying:" + std::to_string(slot));
        return soundPlayingRounds-- > 0;
    }
};

struct RecordingDevices : services::Devices {
    CallLog &log;
    std::function<void()> onEbus;
    explicit RecordingDevices(CallLog &l) : log(l) {}
    void ebus_poll() override
    {
        log.calls.push_back("ebus_poll");
        if (onEbus)
            onEbus();
    }
    void sml_poll() override { log.calls.push_back("sml_poll"); }
    void tobii_server() override { log.calls.push_back("tobii_server"); }
    void EyeTrackerPoll() override { log.calls.push_back("EyeTrackerPoll"); }
    int LCD_Init() override
    {
        log.calls.push_back("LCD_Init");
        return 0;
    }
    void LCD_Exit() override { log.calls.push_back("LCD_Exit"); }
    void init_joysticks() override { log.calls.push_back("init_joysticks"); }
    void InitCaptureEngine() override { log.calls.push_back("InitCaptureEngine"); }
    void ExitCaptureEngine() override { log.calls.push_back("ExitCaptureEngine"); }
    void StopCapture() override { log.calls.push_back("StopCapture"); }
    void Return_IPC_Memory() override { log.calls.push_back("Return_IPC_Memory"); }
    int32_t EytrackerCmd(int32_t cmd, int32_t, int32_t, int32_t) override
    {
        log.calls.push_back("EytrackerCmd:" + std::to_string(cmd));
        return 0;
    }
    int PlayBeep(double f, double, double) override
    {
        log.calls.push_back("PlayBeep:" + std::to_string(int(f)));
        return 0;
    }
};

class RunTest : public ::testing::Test {
protected:
    platform::HeadlessPlatform plat;
    platform::FakeClock clock;
    CallLog log;
    RecordingScreens screens{log};
    RecordingRecorder recorder{log};
    RecordingDevices devices{log};
    std::unique_ptr<TCL_EXECUTE> ex;

    void SetUp() override
    {
        engine_reset();
        platform::install(&plat);
        clock.install();
        services::setScreens(&screens);
        services::setRecorder(&recorder);
        services::setDevices(&devices);
        ex = std::make_unique<TCL_EXECUTE>();
    }
    void TearDown() override
    {
        if (ex)
            ex->bgt_timer(0); // a test that started the timer by hand leaves none behind
        ex.reset();
        services::setScreens(nullptr);
        services::setRecorder(nullptr);
        services::setDevices(nullptr);
        platform::FakeClock::uninstall();
        platform::install(nullptr);
        engine_reset();
    }

    ProgramBuilder builder() { return ProgramBuilder(*ex); }
    int32_t run() { return ex->tcl_execute(0); }
    // Pending keys and clicks (character code, 1 for a click).
    void setKeys(std::initializer_list<int> keys)
    {
        plat.keys.clear();
        for (int k : keys)
            plat.keys.enqueue(k);
    }
    // Elapsed fake-clock microseconds of f.
    template <typename F>
    double elapsedUs(F f)
    {
        const double t0 = clock.nowUs;
        f();
        return clock.nowUs - t0;
    }
};
