#include "engine/script_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

void tell(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
}

QString system_reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString too_large(qint64 maxBytes)
{
    return QStringLiteral("larger than %1 bytes").arg(maxBytes);
}

// An open descriptor of a regular file of at most maxBytes at path, in blocking mode again; -1 otherwise,
// with the reason in why. O_NONBLOCK makes the open of a named pipe return at once instead of waiting for
// its writer; the type is then asked of the descriptor itself, so nothing can be swapped in between.
int open_regular(const QString &path, qint64 maxBytes, qint64 *size = nullptr, QString *why = nullptr)
{
    if (path.isEmpty()) {
        tell(why, system_reason(ENOENT));
        return -1;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        tell(why, system_reason(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        tell(why, system_reason(errno));
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        tell(why, S_ISREG(st.st_mode) ? too_large(maxBytes) : QStringLiteral("not a regular file"));
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (size)
        *size = st.st_size;
    return fd;
}

} // namespace

bool open_script_file(QFile &file, const QString &path, qint64 maxBytes)
{
    const int fd = open_regular(path, maxBytes);
    if (fd < 0)
        return false;
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

std::FILE *open_script_stream(const QString &path, qint64 maxBytes)
{
    const int fd = open_regular(path, maxBytes);
    if (fd < 0)
        return nullptr;
    std::FILE *f = ::fdopen(fd, "rb");
    if (!f)
        ::close(fd);
    return f;
}

bool script_file_readable(const QString &path, qint64 maxBytes)
{
    const int fd = open_regular(path, maxBytes);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QString script_file_refusal(const QString &path, qint64 maxBytes)
{
    QString why;
    const int fd = open_regular(path, maxBytes, nullptr, &why);
    if (fd >= 0)
        ::close(fd);
    return why;
}

std::optional<QByteArray> read_script_file(const QString &path, qint64 maxBytes, QString *why)
{
    qint64 size = 0;
    const int fd = open_regular(path, maxBytes, &size, why);
    if (fd < 0)
        return std::nullopt;
    // Read straight from the descriptor into the result: what the file holds and one byte more, which
    // shows growth since it was looked at. A file that grew meanwhile is read on, in pieces, up to one
    // byte past the bound.
    constexpr qint64 piece = 1 << 20;
    QByteArray bytes;
    qint64 want = std::min(size, maxBytes) + 1;
    int failed = 0;
    while (!failed && bytes.size() <= maxBytes) {
        const qint64 at = bytes.size();
        bytes.resize(at + want);
        qint64 got = 0;
        while (got < want) {
            const ssize_t n = ::read(fd, bytes.data() + at + got, size_t(want - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed = n < 0 ? errno : 0;
                break;
            }
            got += n;
        }
        bytes.resize(at + got);
        if (got < want)
            break; // the end of the file
        want = std::min(piece, maxBytes + 1 - qint64(bytes.size()));
        if (want <= 0)
            break;
    }
    ::close(fd);
    if (failed) {
        tell(why, system_reason(failed));
        return std::nullopt;
    }
    if (bytes.size() > maxBytes) {
        tell(why, too_large(maxBytes));
        return std::nullopt;
    }
    return bytes;
}
