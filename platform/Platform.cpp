#include "platform/Platform.h"
#include "platform/HeadlessPlatform.h"

#include <ctime>
#include <thread>

namespace platform {

namespace {
Platform *installed = nullptr;
ClockFn clockFn = nullptr;
void *clockContext = nullptr;
SleepFn sleepFn = nullptr;
void *sleepContext = nullptr;

HeadlessPlatform &fallback()
{
    static HeadlessPlatform headless;
    return headless;
}
} // namespace

double clampVolume(double percent)
{
    return percent >= 0.0 ? (percent <= 100.0 ? percent : 100.0) : 0.0;
}

Platform &current()
{
    return installed ? *installed : fallback();
}

void install(Platform *p)
{
    installed = p;
}

void setClock(ClockFn fn, void *context)
{
    clockFn = fn;
    clockContext = context;
}

double clockUs()
{
    if (clockFn)
        return clockFn(clockContext);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000) + double(ts.tv_nsec % 1000) / 1000.0;
}

namespace {
double alertUs = 0;
int alertDepth = 0;
} // namespace

double alertTimeUs()
{
    return alertUs;
}

// Alerts inside alerts (a background pass that raises one) count once, from the outer alert.
AlertTimer::AlertTimer() : start(clockUs())
{
    ++alertDepth;
}

AlertTimer::~AlertTimer()
{
    if (--alertDepth == 0)
        alertUs += clockUs() - start;
}

void setSleep(SleepFn fn, void *context)
{
    sleepFn = fn;
    sleepContext = context;
}

void sleepSeconds(double seconds)
{
    if (sleepFn) {
        sleepFn(seconds, sleepContext);
        return;
    }
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace platform
