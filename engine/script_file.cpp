#include "engine/script_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// An open descriptor of a regular file of at most maxBytes at path, in blocking mode again; -1 otherwise.
// O_NONBLOCK makes the open of a named pipe return at once instead of waiting for its writer; the type is
// then asked of the descriptor itself, so nothing can be swapped in between.
int open_regular(const QString &path, qint64 maxBytes, qint64 *size = nullptr)
{
    if (path.isEmpty())
        return -1;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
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

std::optional<QByteArray> read_script_file(const QString &path, qint64 maxBytes)
{
    qint64 size = 0;
    const int fd = open_regular(path, maxBytes, &size);
    if (fd < 0)
        return std::nullopt;
    // Read straight from the descriptor into the result: what the file holds and one byte more, which
    // shows growth since it was looked at. A file that grew meanwhile is read on, in pieces, up to one
    // byte past the bound.
    constexpr qint64 piece = 1 << 20;
    QByteArray bytes;
    qint64 want = std::min(size, maxBytes) + 1;
    bool failed = false;
    while (!failed && bytes.size() <= maxBytes) {
        const qint64 at = bytes.size();
        bytes.resize(at + want);
        qint64 got = 0;
        while (got < want) {
            const ssize_t n = ::read(fd, bytes.data() + at + got, size_t(want - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed = n < 0;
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
    if (failed || bytes.size() > maxBytes)
        return std::nullopt;
    return bytes;
}
