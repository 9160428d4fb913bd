// Refresh rates and the frame-clock stand-in for the vertical-blank wait.
#include "screens/gl/vbl.h"

#include <QGuiApplication>
#include <QScreen>

#include <cerrno>
#include <cmath>
#include <ctime>

namespace {

struct FrameClock {
    bool open = false;
    int16_t screens = 0;
    double period_ns = 0; // one frame
    int64_t t0_ns = 0;    // the tick the frames are counted from
};
FrameClock vbl;

int64_t now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The monitors the window system reports; none without a GUI application.
QList<QScreen *> monitors()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    return QGuiApplication::screens();
}

QScreen *monitor(uint16_t screen)
{
    const QList<QScreen *> m = monitors();
    if (m.isEmpty())
        return nullptr;
    if (screen != 2 || m.size() < 2)
        return QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen() : m.first();
    return m.at(1);
}

// Blocks until the next tick of the frame clock.
void wait_blank()
{
    const int64_t now = now_ns();
    const double frames = std::floor(double(now - vbl.t0_ns) / vbl.period_ns) + 1;
    const int64_t next = vbl.t0_ns + int64_t(frames * vbl.period_ns);
    timespec t{};
    t.tv_sec = time_t(next / 1000000000);
    t.tv_nsec = long(next % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

} // namespace

double getvbl(uint16_t sel, uint16_t screen)
{
    switch (sel) {
    case 1: {
        const QScreen *s = monitor(screen);
        double rate = s ? std::floor(s->refreshRate() + 0.5) : 0;
        if (rate == 0 || rate == 1) {
            // The display reports no rate of its own: measured over five frames when the wait is open.
            if (!vbl.open)
                return 0;
            wait_blank();
            const int64_t t1 = now_ns() / 1000000;
            for (int i = 0; i < 5; ++i)
                wait_blank();
            const int64_t t2 = now_ns() / 1000000;
            if (t2 > t1)
                rate = double(5000 / (t2 - t1));
        }
        return rate;
    }
    case 3:
        if (!vbl.open)
            return -1;
        wait_blank();
        return 0;
    case 10: {
        vbl = FrameClock{};
        const QList<QScreen *> m = monitors();
        vbl.screens = int16_t(m.size());
        const QScreen *s = monitor(1);
        const double rate = s ? s->refreshRate() : 0;
        if (rate > 1) {
            vbl.period_ns = 1e9 / rate;
            vbl.t0_ns = now_ns();
            vbl.open = true;
        }
        return vbl.open ? 0 : -1;
    }
    case 11: vbl.open = false; return 0;
    default: return 0;
    }
}
