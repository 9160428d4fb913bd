// A headless run: the headless platform with a fake clock, fake subsystems that record what the engine
// asks of them, and one interpreter with a hand-built program.
#pragma once

#include "platform/HeadlessPlatform.h"
#include "tests/support/ProgramBuilder.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/paths.h"
#include "engine/extension.h"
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

// Fake subsystems registered through the extension point: each records what the engine asks of it, in
// the order a real subsystem would do its part. The hooks are plain functions, so each fake reaches its
// object through `active`.
struct RecordingScreens {
    static inline RecordingScreens *active = nullptr;
    CallLog &log;
    std::function<void()> onVbl; // WAIT VBL runs this inside getvbl(3, 0)
    int moviePlayingRounds = 0;  // the movie plays this many times asked
    explicit RecordingScreens(CallLog &l) : log(l) {}
    void call(const std::string &c) { log.calls.push_back(c); }
    static std::string name(QObject *o) { return o->objectName().toStdString(); }

    static EngineExtension registration()
    {
        EngineExtension e;
        e.name = "fake-screens";
        e.background = [] {
            if (tcle) {
                active->call("ShowClock");
                active->call("UpdateValues");
                active->call("UpdateGraph");
            }
        };
        e.runEnd = [](TCL_EXECUTE &ex) { active->release(ex); };
        e.queries.getvbl = [](uint16_t op, uint16_t screen) {
            active->call("getvbl:" + std::to_string(op) + "," + std::to_string(screen));
            if (op == 3 && active->onVbl)
                active->onVbl();
            return 0.0;
        };
        e.queries.moviePlaying = [](QObject *, uint16_t slot) {
            active->call("isMoviePlaying:" + std::to_string(slot));
            return active->moviePlayingRounds-- > 0;
        };
        return e;
    }

    // The screens' end of a run: everything on the current view, the captured displays, the script
    // windows (an OpenGL view stands in for a window's session and view), the copy windows.
    void release(TCL_EXECUTE &ex)
    {
        call("getvbl:11,0");
        if (ex.glview) {
            call("KillControls");
            call("StopGraph:0");
            call("KillSprites");
            call("KillPicts");
            call("CloseOPenMovies");
        }
        call("releaseAllDisplays");
        QObject *windows[3] = {ex.window1, ex.window2, ex.window3};
        QObject *sessions[3] = {ex.session1, ex.session2, ex.session3};
        QObject *views[3] = {ex.glview1, ex.glview2, ex.glview3};
        QObject *ogl = ex.oglview;
        for (int w = 0; w < 3; ++w) {
            if (!windows[w])
                continue;
            if (ogl) {
                call("releaseView:" + name(ogl));
                ogl = nullptr;
            } else {
                if (sessions[w])
                    call("endModalSession:" + name(sessions[w]));
                if (views[w])
                    call("releaseView:" + name(views[w]));
            }
            call("closeWindow:" + name(windows[w]));
        }
        for (const TWINDOW &t : twindows)
            if (t.WND)
                call("closeCopyWindow:" + name(t.WND));
        call("FreeCHGBuff");
        if (cursor_visible == 0)
            call("showCursor");
    }
};

struct RecordingRecorder {
    static inline RecordingRecorder *active = nullptr;
    CallLog &log;
    int soundPlayingRounds = 0; // the sound plays this many times asked
    std::function<void()> onOnlineTask;
    explicit RecordingRecorder(CallLog &l) : log(l) {}
    void call(const std::string &c) { log.calls.push_back(c); }

    static EngineExtension registration()
    {
        EngineExtension e;
        e.name = "fake-recorder";
        e.runStart = [](TCL_EXECUTE &) {
            active->call("refreshSerialList");
            active->call("clearSounds");
        };
        e.acquisition = [] {
            active->call("OnlineTask");
            if (active->onOnlineTask)
                active->onOnlineTask();
            if (tboxp)
                active->call("tboxhandler");
            if (pbproc)
                active->call("pbhandler");
        };
        e.runEnd = [](TCL_EXECUTE &) {
            active->call("CloseSports");
            active->call("CloseCPorts");
            active->call("bitbang:512");
            active->call("stopSounds");
        };
        e.queries.soundPlaying = [](int slot) {
            active->call("soundPlaying:" + std::to_string(slot));
            return active->soundPlayingRounds-- > 0;
        };
        e.queries.bitbang = [](uint16_t c) {
            active->call("bitbang:" + std::to_string(c));
            return 0;
        };
        return e;
    }
};

struct RecordingDevices {
    static inline RecordingDevices *active = nullptr;
    CallLog &log;
    std::function<void()> onEbus;
    explicit RecordingDevices(CallLog &l) : log(l) {}
    void call(const std::string &c) { log.calls.push_back(c); }

    static EngineExtension registration()
    {
        EngineExtension e;
        e.name = "fake-devices";
        e.runStart = [](TCL_EXECUTE &) {
            active->call("LCD_Init");
            lcd_present = true;
            active->call("init_joysticks");
            active->call("InitCaptureEngine");
        };
        e.background = [] {
            active->call("ebus_poll");
            if (active->onEbus)
                active->onEbus();
            active->call("sml_poll");
            active->call("tobii_server");
        };
        e.acquisition = [] { active->call("EyeTrackerPoll"); };
        e.runEnd = [](TCL_EXECUTE &) {
            for (const char *c : {"Return_IPC_Memory", "StopCapture", "ExitCaptureEngine", "LCD_Exit",
                                  "EytrackerCmd:15", "PlayBeep:0"})
                active->call(c);
        };
        e.queries.Return_IPC_Memory = [] { active->call("Return_IPC_Memory"); };
        return e;
    }
};

// The fakes registered in this order, and taken back, for the life of a test.
struct FakeSubsystems {
    FakeSubsystems(RecordingScreens &s, RecordingRecorder &r, RecordingDevices &d)
    {
        RecordingScreens::active = &s;
        RecordingRecorder::active = &r;
        RecordingDevices::active = &d;
        register_extension(RecordingScreens::registration());
        register_extension(RecordingRecorder::registration());
        register_extension(RecordingDevices::registration());
    }
    ~FakeSubsystems()
    {
        for (const char *n : {"fake-screens", "fake-recorder", "fake-devices"})
            unregister_extension(n);
        RecordingScreens::active = nullptr;
        RecordingRecorder::active = nullptr;
        RecordingDevices::active = nullptr;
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
    std::unique_ptr<FakeSubsystems> fakes;
    std::unique_ptr<TCL_EXECUTE> ex;

    void SetUp() override
    {
        engine_reset();
        platform::install(&plat);
        clock.install();
        fakes = std::make_unique<FakeSubsystems>(screens, recorder, devices);
        ex = std::make_unique<TCL_EXECUTE>();
    }
    void TearDown() override
    {
        if (ex)
            ex->bgt_timer(0); // a test that started the timer by hand leaves none behind
        ex.reset();
        fakes.reset();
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
