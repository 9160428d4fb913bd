// Positioned reads and writes through Qt's file devices, and the converters' output file.
#include "recorder/bulk_io.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int WORK_NAME_TRIES = 64;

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
    if (const int fd = f.handle(); fd >= 0 && length > 0 && f.size() <= length && ::fallocate(fd, 0, 0, off_t(length)) == 0)
        return true;
#endif
    return f.resize(length);
}

ConverterOutput::ConverterOutput(const QString &dest) : dest_(dest), own_work_(true)
{
    const QFileInfo d(dest);
    if (d.isSymLink())
        dest_ = d.symLinkTarget();
}

ConverterOutput::ConverterOutput(const QString &dest, const QString &work) : dest_(dest), work_(work), own_work_(false)
{
}

ConverterOutput::~ConverterOutput()
{
    if (!placed_ && !work_.fileName().isEmpty()) {
        work_.close();
        work_.remove();
    }
}

bool ConverterOutput::open()
{
    const QFileInfo d(dest_);
    replaces_ = d.exists();
    if (!own_work_)
        return work_.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered);
    if (d.isDir() || (replaces_ && !d.isWritable()))
        return false;
    // A new name beside the destination (the rename must stay on one file system), created only if it
    // does not exist yet, with the permissions new files get.
    for (int i = 0; i < WORK_NAME_TRIES; ++i) {
        const QString name =
            QStringLiteral("%1.%2.part").arg(dest_).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        work_.setFileName(name);
        if (work_.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        if (!QFileInfo::exists(name))
            break; // not a name clash: the folder cannot take a new file
    }
    work_.setFileName(QString());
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
    if (replaces_ && own_work_)
        (void)work_.setPermissions(QFile::permissions(dest_));
    if (replaces_ && !flush_to_disk(work_))
        return false;
    work_.close();
    if (work_.error() != QFileDevice::NoError)
        return false;
    if (std::rename(QFile::encodeName(work_.fileName()).constData(), QFile::encodeName(dest_).constData()) != 0)
        return false;
    placed_ = true;
    return true;
}
