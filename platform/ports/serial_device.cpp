// The serial device on Linux through termios.
#include "platform/ports/serial_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace serial_device {

int open_raw(const char *path)
{
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Exclusive: a second open of the device fails while we hold it. The terminal's own exclusive mode
    // does not bind a privileged process, so the device is also locked the way serial programs agree on.
    if (ioctl(fd, TIOCEXCL) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        ::close(fd);
        return -1;
    }
    cfmakeraw(&t);
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK);
    t.c_oflag &= ~tcflag_t(OPOST | ONLCR | OCRNL);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        ::close(fd);
        return -1;
    }
    set_lines(fd, true, true);
    return fd;
}

int32_t waiting(int fd)
{
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

void set_lines(int fd, bool dtr, bool rts)
{
    // A pseudo-terminal has no modem lines; the request then fails and nothing changes.
    int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    if (on)
        ioctl(fd, TIOCMBIS, &on);
    if (off)
        ioctl(fd, TIOCMBIC, &off);
}

int32_t get_lines(int fd)
{
    int m = 0;
    if (ioctl(fd, TIOCMGET, &m) != 0)
        return 0;
    return ((m & TIOCM_CTS) ? 1 : 0) | ((m & TIOCM_DSR) ? 2 : 0) | ((m & TIOCM_RNG) ? 4 : 0);
}

} // namespace serial_device
