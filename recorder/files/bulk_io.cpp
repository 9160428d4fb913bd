// Positioned reads and writes through Qt's file devices, and the converters' output file.
#include "recorder/files/bulk_io.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int WORK_NAME_TRIES = 64;
constexpr int WORK_TAG_DIGITS = 8;
constexpr QLatin1String WORK_SUFFIX(".part", 5);

// "<dest name>.<8 hex digits>.part": the form of our own work names, and nothing else.
bool is_work_name_of(const QString &name, const QString &dest_name)
{
    const qsizetype tag_at = dest_name.size() + 1;
    if (name.size() != tag_at + WORK_TAG_DIGITS + WORK_SUFFIX.size() || !name.startsWith(dest_name) ||
        name[tag_at - 1] != u'.' || !name.endsWith(WORK_SUFFIX))
        return false;
    for (qsizetype i = tag_at; i < tag_at + WORK_TAG_DIGITS; ++i) {
        const char16_t c = name[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// Removes the work files that earlier conversions to dest left behind. A running conversion holds a
// lock on its work file for as long as it lives, so a file whose lock can be taken has no owner left.
// Only regular files of exactly our work-name form are touched; links are never followed.
void remove_stale_work_files(const QString &dest)
{
    const QFileInfo d(dest);
    const QString dest_name = d.fileName();
    const QDir folder = d.absoluteDir();
    const QStringList names =
        folder.entryList({dest_name + QStringLiteral(".*") + WORK_SUFFIX}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!is_work_name_of(name, dest_name))
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            (void)::unlink(path.constData());
        ::close(fd);
    }
}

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

ConverterOutput::ConverterOutput(const QString &dest) : dest_(dest)
{
    const QFileInfo d(dest);
    if (d.isSymLink())
        dest_ = d.symLinkTarget();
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
    if (d.isDir() || (replaces_ && !d.isWritable())) {
        failure_ = d.isDir() ? QStringLiteral("it is a folder") : QStringLiteral("the file may not be written");
        return false;
    }
    remove_stale_work_files(dest_);
    // A new name beside the destination (the rename must stay on one file system), created only if it
    // does not exist yet, with the permissions new files get, and locked at once (see above).
    for (int i = 0; i < WORK_NAME_TRIES; ++i) {
        // Joined, not formatted: a destination's own "%1" stays as it is.
        const QString name = dest_ + u'.' +
                             QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), WORK_TAG_DIGITS, 16,
                                                      QLatin1Char('0')) +
                             WORK_SUFFIX;
        work_.setFileName(name);
        if (work_.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            (void)::flock(work_.handle(), LOCK_EX | LOCK_NB);
            return true;
        }
        if (!QFileInfo::exists(name))
            break; // not a name clash: the folder cannot take a new file
    }
    failure_ = work_.errorString();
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
    if (replaces_)
        (void)work_.setPermissions(QFile::permissions(dest_));
    if (replaces_ && !flush_to_disk(work_)) {
        failure_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (work_.error() != QFileDevice::NoError)
        return false;
    // Renamed while still open and locked, so that no other conversion to the same destination takes
    // it for a stale one in between.
    if (std::rename(QFile::encodeName(work_.fileName()).constData(), QFile::encodeName(dest_).constData()) != 0) {
        failure_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    placed_ = true;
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

int conversion_failed(int code, const QString &reason)
{
    converter_failure() = reason;
    return code;
}
