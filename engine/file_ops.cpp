#include "engine/file_ops.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/script_file.h"
#include "engine/whole_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 COPY_CHUNK = 64 * 1024;

// Copies the source into out in chunks, up to its end or, with a limit of 0 or more, at most limit bytes;
// false on a read or write error.
bool pump(QFile &in, QIODevice &out, qint64 limit = -1)
{
    char buffer[COPY_CHUNK];
    for (;;) {
        const qint64 want = limit < 0 ? COPY_CHUNK : std::min(limit, COPY_CHUNK);
        if (want == 0)
            return true;
        const qint64 n = in.read(buffer, want);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (out.write(buffer, n) != n)
            return false;
        if (limit > 0)
            limit -= n;
    }
}

// A source is read by the rule of every file a script names: a regular file, opened without blocking.
bool open_source(QFile &in)
{
    return open_script_file(in, in.fileName(), MAX_STREAMED_FILE_BYTES);
}

// The target opened for writing through the whole-file writer: a failed write leaves the old file.
std::unique_ptr<WholeFile> open_target(const QString &path, QString *reason)
{
    auto f = std::make_unique<WholeFile>(path);
    if (f->open(QIODevice::WriteOnly))
        return f;
    if (reason)
        *reason = f->errorString();
    return nullptr;
}

} // namespace

void tell_kept_copy(TCL_EXECUTE &ex, const char *statement, const QString &path)
{
    tell_write_failure(ex, statement, path, take_kept_copy_notice(path));
}

void tell_write_failure(TCL_EXECUTE &ex, const char *statement, const QString &path, const QString &reason)
{
    // The notice the failure kept says no more than reason: taken, so that no later statement tells it.
    (void)take_kept_copy_notice(path);
    if (!reason.isEmpty())
        ex.Print(QStringLiteral("%1: cannot write %2: %3\n").arg(QLatin1String(statement), path, reason));
}

bool same_file(const QString &a, const QString &b)
{
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

WholeWrite write_whole_file(const QString &path, const QByteArray &data, QString *reason)
{
    if (path.isEmpty())
        return WholeWrite::NotOpened;
    const std::unique_ptr<WholeFile> out = open_target(path, reason);
    if (!out)
        return WholeWrite::NotOpened;
    if (out->write(data) == data.size() && out->commit())
        return WholeWrite::Done;
    if (reason)
        *reason = out->errorString();
    return WholeWrite::Failed;
}

FileCopy copy_file(const QString &source, const QString &target)
{
    QFile in(source);
    if (!open_source(in))
        return FileCopy::SourceUnreadable;
    if (same_file(source, target))
        return FileCopy::SameFile;
    const std::unique_ptr<WholeFile> out = open_target(target, nullptr);
    if (!out)
        return FileCopy::TargetUnwritable;
    if (!pump(in, *out))
        return FileCopy::WriteFailed; // the writer drops its work file
    return out->commit() ? FileCopy::Done : FileCopy::WriteFailed;
}

FileCopy append_file(const QString &source, const QString &target)
{
    QFile in(source);
    if (!open_source(in))
        return FileCopy::SourceUnreadable;
    // A file appended onto itself gets its own bytes once more: the copy stops at the length the file
    // had before anything was appended, so it never reads what it writes.
    const bool onto_itself = same_file(source, target);
    // Opened without waiting for a reader, as every destination (a pipe nobody reads fails here at once),
    // and a regular file under the lock of a write in place, held until the copy is whole or cut back: a
    // file that another program holds is appended to once that program lets go, and the length it has
    // then is the one a failure cuts it back to.
    QFile out(target);
    const int fd = open_locked_for_writing(target, O_APPEND);
    if (fd < 0)
        return FileCopy::TargetUnwritable;
    if (!out.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return FileCopy::TargetUnwritable;
    }
    const qint64 before = out.size();
    if (!pump(in, out, onto_itself ? before : -1) || !out.flush()) {
        out.resize(before);
        return FileCopy::WriteFailed;
    }
    return FileCopy::Done;
}

bool delete_file(const QString &path)
{
    return !path.isEmpty() && ::unlink(QFile::encodeName(path).constData()) == 0;
}

bool rename_file(const QString &from, const QString &to)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    // POSIX rename would replace an existing target; the script's rename leaves it alone.
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EXDEV)
        return !QFileInfo(to).exists() && QFileInfo(from).isFile() && QFile::rename(from, to);
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename: test first, then rename.
    struct stat st {};
    if (::lstat(b.constData(), &st) == 0)
        return false;
    return std::rename(a.constData(), b.constData()) == 0;
}

bool make_folder(const QString &path)
{
    return !path.isEmpty() && ::mkdir(QFile::encodeName(path).constData(), 0700) == 0;
}
