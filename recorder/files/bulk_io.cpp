// Positioned reads and writes through Qt's file devices, and the converters' output file.
#include "recorder/files/bulk_io.h"

#include "engine/whole_file.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Writes what lies written in f to the disk and waits for it.
bool flush_to_disk(QFileDevice &f)
{
    const int fd = f.handle();
#ifdef __linux__
    return fd >= 0 && ::fdatasync(fd) == 0;
#else
    return fd >= 0 && ::fsync(fd) == 0;
#endif
}

} // namespace

bool read_at(QFileDevice &f, int64_t at, uint8_t *dst, int64_t n)
{
    return f.seek(at) && f.read(reinterpret_cast<char *>(dst), n) == n;
}

bool write_at(QFileDevice &f, int64_t at, const uint8_t *src, int64_t n)
{
    return f.seek(at) && f.write(reinterpret_cast<const char *>(src), n) == n;
}

bool reserve(QFileDevice &f, int64_t length)
{
#ifdef __linux__
    // The space set aside never shortens the file: a longer one is cut below.
    if (const int fd = f.handle(); fd >= 0 && length > 0 && f.size() <= length) {
        if (::fallocate(fd, 0, 0, off_t(length)) == 0)
            return true;
        // A disk without the room says so here; a file system that sets nothing aside gets the length.
        if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
            return false;
    }
#endif
    return f.resize(length);
}

qint64 ConverterOutput::WholeWrites::writeData(const char *data, qint64 len)
{
    qint64 done = 0;
    while (done < len) {
        const qint64 n = QFile::writeData(data + done, len - done);
        if (n <= 0)
            return done > 0 ? done : -1;
        done += n;
    }
    return done;
}

ConverterOutput::ConverterOutput(const QString &dest) : dest_(dest) {}

ConverterOutput::~ConverterOutput()
{
    // The work file goes through its folder's descriptor, wherever the folder's name went meanwhile.
    work_.close();
    work_file_.discard();
}

bool ConverterOutput::open()
{
    // A link's target is written and the link stays; a folder, a device or a pipe is refused (a
    // conversion goes back over what it wrote, which none of them can take), and so is a file this user
    // may not write.
    const QString target = replaceable_target(dest_, &failure_);
    if (target.isEmpty())
        return false;
    dest_ = target;
    replaces_ = QFileInfo::exists(dest_);
    // A new name beside the destination (the rename must stay on one file system), created only if it
    // does not exist yet, with the permissions of the file it replaces.
    if (!work_file_.create(dest_)) {
        failure_ = work_file_.failure();
        return false;
    }
    work_.setFileName(work_file_.path());
    if (!work_.open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly)) {
        failure_ = work_.errorString();
        return false;
    }
    return true;
}

bool ConverterOutput::reserve(int64_t length)
{
    if (::reserve(work_, length))
        return true;
    if (work_.error() == QFileDevice::NoError)
        failure_ = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

void ConverterOutput::written()
{
#ifdef __linux__
    // The whole file: pages already on their way to the disk are left alone, so repeating this after
    // every batch only adds what has been written since.
    if (const int fd = work_.handle(); replaces_ && fd >= 0)
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool ConverterOutput::commit()
{
    if (!work_.isOpen() || !work_.flush())
        return false;
    replaces_ = QFileInfo::exists(dest_);
    if (replaces_ && !flush_to_disk(work_)) {
        failure_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (work_.error() != QFileDevice::NoError)
        return false;
    // Renamed while still open (synced above when it replaces a file).
    if (!work_file_.putInPlace(false)) {
        failure_ = work_file_.failure();
        return false;
    }
    work_.close();
    return true;
}

QString ConverterOutput::failure() const
{
    if (!failure_.isEmpty())
        return failure_;
    return work_.error() != QFileDevice::NoError ? work_.errorString() : QStringLiteral("the file cannot be written");
}

QString &converter_failure()
{
    static QString reason;
    return reason;
}

QString &converter_notice()
{
    static QString notice;
    return notice;
}

int conversion_failed(int code, const QString &reason)
{
    converter_failure() = reason;
    return code;
}
