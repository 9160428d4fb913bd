// The serial rate through termios2: its header and <termios.h> cannot meet in one file, so the rate lives
// here alone.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cstdint>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace serial_device {

bool set_rate(int fd, int32_t rate)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~tcflag_t(CBAUD);
    t.c_cflag |= BOTHER;
    t.c_ispeed = speed_t(rate);
    t.c_ospeed = speed_t(rate);
    return ioctl(fd, TCSETS2, &t) == 0;
}

int32_t get_rate(int fd)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    return int32_t(t.c_ospeed);
}

} // namespace serial_device
