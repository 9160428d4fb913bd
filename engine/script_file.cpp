#include "engine/script_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // Ask for what the file holds (one byte more shows growth since it was looked at): a read of the
    // limit itself would allocate the whole limit for every file.
    QByteArray bytes = f.read(std::min(size, maxBytes) + 1);
    // A file that grew meanwhile is read on, up to one byte past the bound.
    constexpr qint64 piece = 1 << 20;
    while (bytes.size() > size && bytes.size() <= maxBytes && f.error() == QFileDevice::NoError) {
        const QByteArray more = f.read(std::min(piece, maxBytes + 1 - qint64(bytes.size())));
        if (more.isEmpty())
            break;
        bytes += more;
    }
    if (f.error() != QFileDevice::NoError || bytes.size() > maxBytes)
        return std::nullopt;
    return bytes;
}
