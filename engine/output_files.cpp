#include "engine/output_files.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/file_ops.h"
#include "engine/safe_format.h"
#include "engine/text_files.h"
#include "engine/timebase.h"
#include "engine/whole_file.h"

#include "platform/Platform.h"

#include <QFile>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every write goes to the file at once: a run that ends by an error or a crash leaves everything
// written so far in the file.
constexpr QIODevice::OpenMode WRITE_NOW = QIODevice::WriteOnly | QIODevice::Unbuffered;

bool write_bytes(QFile *f, const QByteArray &bytes)
{
    return !f || f->write(bytes) == bytes.size();
}

// The output file as it is open: whether each change of it is made under its lock.
class OutputFile : public QFile {
public:
    explicit OutputFile(const QString &path) : path(path) {}
    const QString path;          // as the script named it (a file opened by its descriptor has no name)
    bool locked_changes = false; // a regular file (a device or a pipe takes no lock)
};

// The output file is written where it is (SAVE writes go out at once, never through a work file), and
// opened without waiting: a pipe that no program reads is a file that cannot be opened, not a hang.
// One open only: a pipe's reader would take a first open and close for the end of what it reads. A file
// that another program holds (the lock of a write in place) is emptied only once that program lets go;
// each SAVE takes the lock again (see begin_output_change).
bool take_output(TCL_EXECUTE &ex, const QString &path, int flags, QIODevice::OpenMode mode)
{
    close_output(ex);
    if (path.isEmpty())
        return false;
    const int fd = open_locked_for_writing(path, flags);
    if (fd < 0)
        return false;
    let_go_of_lock(fd);
    struct stat st {};
    auto f = std::make_unique<OutputFile>(path);
    f->locked_changes = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!f->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    ex.fout = std::move(f);
    StartTime = GetMs();
    return true;
}

void log_not_created(const QString &path)
{
    platform::current().log(QStringLiteral("Failed to create file: ") + path);
}

} // namespace

bool TCL_EXECUTE::CreateFileA(const QString &path)
{
    const int fd = path.isEmpty() ? -1 : open_locked_for_writing(path, O_CREAT | O_TRUNC);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    log_not_created(path);
    return false;
}

bool TCL_EXECUTE::WriteString(const QString &s)
{
    return write_bytes(fout.get(), s.toUtf8());
}

bool TCL_EXECUTE::WriteNumber(double v)
{
    return write_bytes(fout.get(), script_number_text(number_format, v).toUtf8());
}

bool open_output(TCL_EXECUTE &ex, const QString &path)
{
    // Created or emptied and opened in one step.
    if (take_output(ex, path, O_CREAT | O_TRUNC, WRITE_NOW))
        return true;
    log_not_created(path);
    return false;
}

bool append_output(TCL_EXECUTE &ex, const QString &path)
{
    close_output(ex);
    if (!QFile::exists(path))
        ex.CreateFileA(path);
    return take_output(ex, path, O_APPEND, WRITE_NOW | QIODevice::Append);
}

bool begin_output_change(TCL_EXECUTE &ex, const char *statement)
{
    const auto *f = dynamic_cast<const OutputFile *>(ex.fout.get());
    if (!f || !f->locked_changes)
        return true;
    QString reason;
    if (lock_for_writing_in_place(f->handle(), f->path, &reason))
        return true;
    tell_write_failure(ex, statement, f->path, reason);
    return false;
}

void end_output_change(TCL_EXECUTE &ex)
{
    if (const auto *f = dynamic_cast<const OutputFile *>(ex.fout.get()); f && f->locked_changes)
        let_go_of_lock(f->handle());
}

void close_output(TCL_EXECUTE &ex)
{
    ex.fout.reset();
}

void release_run_files(TCL_EXECUTE &ex)
{
    close_output(ex);
    release_string_tables();
}
