// A stand-in for the eye-tracker kit: one tracker (none when KOLV_FAKE_TOBII_TRACKERS is 0), a display
// area KOLV_FAKE_TOBII_WIDTH wide (520 unless set), and a subscription that calls the gaze callback from a
// thread of its own: KOLV_FAKE_TOBII_SAMPLES samples (10 unless set) at KOLV_FAKE_TOBII_HZ (1200 unless
// set), each made from its number by fake_tobii_sample so a test can rebuild the log it expects.
#include "devices/eyetrack/tobii_kit.h"
#include "fake_tobii_sample.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

struct TobiiResearchEyeTracker {
    int id;
};

namespace {

TobiiResearchEyeTracker tracker{1};
TobiiResearchEyeTracker *trackers[1] = {&tracker};
TobiiResearchEyeTrackers list{trackers, 1};
std::thread feeder;
std::atomic<bool> running{false};

long env(const char *name, long fallback)
{
    const char *v = std::getenv(name);
    return v ? std::strtol(v, nullptr, 10) : fallback;
}

void stop_feeder()
{
    running = false;
    if (feeder.joinable())
        feeder.join();
}

struct StopAtExit {
    ~StopAtExit() { stop_feeder(); }
} stop_at_exit;

} // namespace

extern "C" {

int tobii_research_find_all_eyetrackers(TobiiResearchEyeTrackers **eyetrackers)
{
    if (env("KOLV_FAKE_TOBII_FAIL", 0))
        return 201;
    list.count = size_t(env("KOLV_FAKE_TOBII_TRACKERS", 1));
    *eyetrackers = &list;
    return 0;
}

int tobii_research_get_display_area(TobiiResearchEyeTracker *, TobiiResearchDisplayArea *area)
{
    area->width = float(env("KOLV_FAKE_TOBII_WIDTH", 520));
    area->height = 290.5f;
    return 0;
}

int tobii_research_subscribe_to_gaze_data(TobiiResearchEyeTracker *t, tobii_research_gaze_data_callback cb,
                                          void *user_data)
{
    if (t != &tracker || !cb)
        return 3;
    stop_feeder();
    const long samples = env("KOLV_FAKE_TOBII_SAMPLES", 10);
    const long hz = env("KOLV_FAKE_TOBII_HZ", 1200);
    running = true;
    feeder = std::thread([=] {
        const auto period = std::chrono::nanoseconds(1000000000L / (hz > 0 ? hz : 1));
        auto next = std::chrono::steady_clock::now();
        for (long i = 0; i < samples && running; ++i) {
            TobiiResearchGazeData s = fake_tobii_sample(i);
            cb(&s, user_data);
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    return 0;
}

int tobii_research_unsubscribe_from_gaze_data(TobiiResearchEyeTracker *, tobii_research_gaze_data_callback)
{
    stop_feeder();
    return 0;
}
}
