// The joystick (see joystick.h). The interface reports changes as 8-byte records (time, value, type,
// number); the stick's state is built up from them. A script's axis value is 32767 - a raw position of
// 0 .. 65535, so a centred axis reads 0 and the two full deflections read 32767 and -32768. The driver
// reports -32767 .. 32767: a raw position is the event value + 32767, and each end of the driver's range
// is the raw end on its side (so only the driver's positive end, which would fall one short, is moved).
#include "devices/joystick/joystick.h"

#include <QByteArray>

#include <fcntl.h>
#include <linux/joystick.h>
#include <unistd.h>

#include <cerrno>

int32_t wNumDevs = 0;
int32_t bDev1Attached = 0;
int32_t joyx = 0, joyy = 0, joyz = 0, joyb = 0;

namespace {

constexpr const char *DEFAULT_DEVICE = "/dev/input/js0";
constexpr const char *DEVICE_VARIABLE = "KOLVENRAST_JOYSTICK";
constexpr int32_t RAW_CENTRE = 32767;
constexpr int32_t RAW_MAX = 65535;
constexpr int16_t DRIVER_END = 32767;
// A value call reads at most this many records, so a device that floods never holds the script.
constexpr int MAX_EVENTS_PER_READ = 4096;
constexpr int JOY_BUTTONS = 32;

int fd = -1;
// The stick's raw state as the records built it up.
int32_t raw[3] = {RAW_CENTRE, RAW_CENTRE, RAW_CENTRE};
uint32_t buttons = 0;

int32_t raw_position(int16_t value)
{
    if (value <= -DRIVER_END)
        return 0;
    if (value >= DRIVER_END)
        return RAW_MAX;
    return int32_t(value) + RAW_CENTRE;
}

} // namespace

void init_joysticks()
{
    close_joysticks();
    const QByteArray chosen = qgetenv(DEVICE_VARIABLE);
    const QByteArray path = chosen.isEmpty() ? QByteArray(DEFAULT_DEVICE) : chosen;
    fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    wNumDevs = fd >= 0 ? 1 : 0;
}

void close_joysticks()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void upd_joy()
{
    if (wNumDevs == 0 || fd < 0)
        return;
    bool read_ok = true;
    for (int i = 0; i < MAX_EVENTS_PER_READ; ++i) {
        js_event e{};
        const ssize_t n = ::read(fd, &e, sizeof e);
        if (n == 0)
            break; // an event file at its end: nothing new
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR)
                read_ok = false; // the stick went away
            break;
        }
        if (n != sizeof e)
            break; // a cut record at a file's end
        const uint8_t type = e.type & uint8_t(~JS_EVENT_INIT);
        if (type == JS_EVENT_AXIS && e.number < 3)
            raw[e.number] = raw_position(e.value);
        else if (type == JS_EVENT_BUTTON && e.number < JOY_BUTTONS)
            buttons = e.value ? (buttons | (1u << e.number)) : (buttons & ~(1u << e.number));
    }
    bDev1Attached = read_ok ? 0 : 1;
    if (!read_ok)
        return;
    joyx = RAW_CENTRE - raw[0];
    joyy = RAW_CENTRE - raw[1];
    joyz = RAW_CENTRE - raw[2];
    joyb = int32_t(buttons);
}

void reset_joystick()
{
    close_joysticks();
    wNumDevs = 0;
    bDev1Attached = 0;
    joyx = joyy = joyz = joyb = 0;
    raw[0] = raw[1] = raw[2] = RAW_CENTRE;
    buttons = 0;
}
