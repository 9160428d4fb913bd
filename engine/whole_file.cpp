// The whole-file writer: work file beside the destination, checked writes, sync, rename last.
#include "engine/whole_file.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Work files are named "<destination>.<process id>-<six characters>.part": the process id tells a work
// file of a program that is still writing from one that a killed run left behind.
constexpr char WORK_SUFFIX[] = ".part";

QString system_words(int error)
{
    return QString::fromLocal8Bit(std::strerror(error != 0 ? error : EIO));
}

// Only a missing destination or a plain regular file with one name is replaced: replacing a device, a
// pipe or a symbolic link would destroy it, and a file with more names would lose them.
bool replaceable(const QByteArray &path, struct stat &st, bool &exists)
{
    exists = ::lstat(path.constData(), &st) == 0;
    if (!exists)
        return true;
    return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// Removes work files beside target that were left by a process no longer running (a run killed while it
// wrote). Work files of running processes, this one included, are left alone.
void remove_stale_work_files(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const QByteArray prefix = target.mid(slash + 1) + '.';
    DIR *d = ::opendir(folder.constData());
    if (!d)
        return;
    const uid_t me = ::getuid();
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (!name.startsWith(prefix) || !name.endsWith(WORK_SUFFIX))
            continue;
        // What lies between: "<pid>-XXXXXX".
        const QByteArray middle = name.mid(prefix.size(), name.size() - prefix.size() - qsizetype(sizeof WORK_SUFFIX - 1));
        const qsizetype dash = middle.indexOf('-');
        if (dash <= 0 || middle.size() - dash - 1 != 6)
            continue;
        bool number = false;
        const long pid = middle.left(dash).toLong(&number);
        if (!number || pid <= 0 || pid == long(::getpid()))
            continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        const QByteArray full = folder + '/' + name;
        struct stat st {};
        if (::lstat(full.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me)
            ::unlink(full.constData());
    }
    ::closedir(d);
}

// A new work file beside target, created exclusively with the permissions a new file gets; -1 with errno
// set when the folder takes none.
int make_work_file(const QByteArray &target, QByteArray &work)
{
    remove_stale_work_files(target);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 pick{std::random_device{}()};
    const QByteArray stem = target + '.' + QByteArray::number(qint64(::getpid())) + '-';
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = stem;
        for (int i = 0; i < 6; ++i)
            name += letters[pick() % (sizeof letters - 1)];
        name += WORK_SUFFIX;
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            work = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

bool write_all(int fd, const char *data, qint64 len, int &error)
{
    while (len > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(len, qint64(1) << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            error = ENOSPC;
            return false;
        }
        data += n;
        len -= n;
    }
    return true;
}

} // namespace

WholeFile::WholeFile(const QString &path) : path_(path) {}

WholeFile::~WholeFile() { cancelWriting(); }

void WholeFile::fail(int error)
{
    if (error_ == 0)
        error_ = error != 0 ? error : EIO;
    setErrorString(system_words(error_));
}

bool WholeFile::open(OpenMode mode)
{
    if (fd_ >= 0 || (mode & ~(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered | QIODevice::Text)) ||
        !(mode & QIODevice::WriteOnly)) {
        setErrorString(system_words(EINVAL));
        return false;
    }
    error_ = 0;
    if (path_.isEmpty()) {
        setErrorString(system_words(ENOENT));
        return false;
    }
    const QByteArray target = QFile::encodeName(path_);
    struct stat st {};
    bool exists = false;
    if (replaceable(target, st, exists)) {
        fd_ = make_work_file(target, work_);
        if (fd_ >= 0 && exists)
            (void)::fchmod(fd_, st.st_mode & 07777); // the replacement keeps the old file's permissions
    } else {
        // A device, a pipe or a link is written in place: there is nothing to go back to, and the thing
        // itself must stay.
        work_.clear();
        fd_ = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd_ < 0) {
        setErrorString(system_words(errno));
        work_.clear();
        return false;
    }
    // Written bytes go straight to the system: no buffer whose flush could fail unseen.
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 WholeFile::writeData(const char *data, qint64 len)
{
    if (fd_ < 0 || error_ != 0)
        return -1;
    int error = 0;
    if (!write_all(fd_, data, len, error)) {
        fail(error);
        return -1;
    }
    return len;
}

bool WholeFile::commit()
{
    if (fd_ < 0) {
        if (error_ == 0)
            setErrorString(system_words(EBADF));
        return false;
    }
    if (error_ == 0 && !work_.isEmpty() && ::fsync(fd_) != 0)
        fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && error_ == 0)
        fail(errno);
    if (error_ == 0 && !work_.isEmpty() && std::rename(work_.constData(), QFile::encodeName(path_).constData()) != 0)
        fail(errno);
    if (error_ != 0 && !work_.isEmpty())
        ::unlink(work_.constData());
    work_.clear();
    QIODevice::close();
    return error_ == 0;
}

void WholeFile::cancelWriting()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        if (!work_.isEmpty())
            ::unlink(work_.constData());
    }
    work_.clear();
    if (isOpen())
        QIODevice::close();
}

bool replace_file_with(const QString &path, const QByteArray &data, QString *reason)
{
    WholeFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit())
        return true;
    if (reason)
        *reason = f.errorString();
    return false;
}

QString create_work_file(const QString &target)
{
    QByteArray work;
    const int fd = make_work_file(QFile::encodeName(target), work);
    if (fd < 0)
        return QString();
    ::close(fd);
    return QFile::decodeName(work);
}

bool put_work_file_in_place(const QString &work, const QString &target)
{
    const QByteArray w = QFile::encodeName(work);
    const int fd = ::open(w.constData(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::fsync(fd) == 0;
    int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (ok && std::rename(w.constData(), QFile::encodeName(target).constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(w.constData());
        errno = error;
    }
    return ok;
}
