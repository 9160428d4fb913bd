// The whole-file writer: work file beside the destination, checked writes, sync, rename last.
#include "engine/whole_file.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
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
constexpr qsizetype WORK_TAG_CHARS = 6;
// The longest tail a work name adds to its stem: ".", a process id of up to ten digits, "-", the six
// characters and the suffix. Reserved whatever this process's id, so that every process cuts a long
// destination name to the same stem and finds the others' leftovers.
constexpr qsizetype WORK_TAIL_MAX = 1 + 10 + 1 + WORK_TAG_CHARS + qsizetype(sizeof WORK_SUFFIX - 1);
// Links followed from a destination before it counts as a loop (the system's own limit).
constexpr int MAX_LINK_HOPS = 40;

QString system_words(int error)
{
    return QString::fromLocal8Bit(std::strerror(error != 0 ? error : EIO));
}

void split_path(const QByteArray &path, QByteArray &folder, QByteArray &name)
{
    const qsizetype slash = path.lastIndexOf('/');
    folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    name = path.mid(slash + 1);
}

// The part of the destination's name that its work names begin with: the whole name, or, when a work name
// would pass the longest name the folder takes, as much of it as leaves room for the tail (cut at the start
// of a character, so a name in UTF-8 stays valid).
QByteArray work_stem(const QByteArray &folder, const QByteArray &name)
{
    const long limit = ::pathconf(folder.constData(), _PC_NAME_MAX);
    const qsizetype room = std::max<qsizetype>(1, (limit > 0 ? qsizetype(limit) : qsizetype(NAME_MAX)) - WORK_TAIL_MAX);
    if (name.size() <= room)
        return name;
    qsizetype cut = room;
    while (cut > 1 && (uchar(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.left(cut);
}

// The file a write of path reaches: a symbolic link is followed to what it names, hop by hop (a relative
// link from its own folder), so that the link stays and its target is written. False with ELOOP when the
// links go round.
bool follow_links(QByteArray &path, int &error)
{
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        QByteArray to(qsizetype(std::max<off_t>(st.st_size, 255)) + 1, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), to.data(), size_t(to.size()));
        if (n < 0 || n >= to.size()) {
            // Changed or gone meanwhile: look again.
            if (n < 0 && errno != EINVAL && errno != ENOENT) {
                error = errno;
                return false;
            }
            continue;
        }
        to.truncate(n);
        const qsizetype slash = path.lastIndexOf('/');
        path = to.startsWith('/') || slash < 0 ? to : path.left(slash + 1) + to;
    }
    error = ELOOP;
    return false;
}

// A name /proc/self/fd/N reaches a file through its descriptor N (the way a file named on the command
// line by a name that is not UTF-8 is reached). Once the file has been replaced by the rename, the
// descriptor still holds the old, removed one, and a later write would follow it to "NAME (deleted)": the
// descriptor is made to hold the new file, so the name goes on reaching the file of that name. Only a
// descriptor that stands for a name (O_PATH) is touched, never one that reads or writes.
void reattach_descriptor(const QString &path, const QByteArray &target)
{
    static const QString prefix = QStringLiteral("/proc/self/fd/");
    if (!path.startsWith(prefix))
        return;
    bool ok = false;
    const int n = QStringView(path).mid(prefix.size()).toInt(&ok);
    if (!ok || n < 0)
        return;
    const int flags = ::fcntl(n, F_GETFL);
    if (flags < 0 || !(flags & O_PATH))
        return;
    const int fresh = ::open(target.constData(), O_PATH | O_CLOEXEC);
    if (fresh < 0)
        return;
    (void)::dup3(fresh, n, O_CLOEXEC);
    ::close(fresh);
}

// Why a destination is never replaced, or nothing for one that may be (a regular file).
QString never_replaced(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a file");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a pipe, not a file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a file");
    return QString();
}

// The words for a failed open of an existing destination of the given kind.
QString open_failure(int error, mode_t mode)
{
    if (error == ENXIO && S_ISFIFO(mode))
        return QStringLiteral("no program is reading the pipe");
    if (error == ENXIO && S_ISSOCK(mode))
        return never_replaced(mode);
    return system_words(error);
}

// Removes work files beside target that were left by a process no longer running (a run killed while it
// wrote). Work files of running processes, this one included, are left alone.
void remove_stale_work_files(const QByteArray &folder, const QByteArray &stem)
{
    const QByteArray prefix = stem + '.';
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
        if (dash <= 0 || middle.size() - dash - 1 != WORK_TAG_CHARS)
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
    QByteArray folder, name;
    split_path(target, folder, name);
    const QByteArray stem = work_stem(folder, name);
    remove_stale_work_files(folder, stem);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 pick{std::random_device{}()};
    const QByteArray start = target.left(target.size() - name.size()) + stem + '.' + QByteArray::number(qint64(::getpid())) + '-';
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = start;
        for (qsizetype i = 0; i < WORK_TAG_CHARS; ++i)
            candidate += letters[pick() % (sizeof letters - 1)];
        candidate += WORK_SUFFIX;
        const int fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            work = candidate;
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

// A pipe whose reader has gone would end the whole program with SIGPIPE at the next write; with the signal
// ignored the write fails with EPIPE and the statement tells it. Set once, and only where nobody chose a
// disposition of their own.
void ignore_broken_pipes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction now {};
        if (::sigaction(SIGPIPE, nullptr, &now) == 0 && now.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    });
}

} // namespace

int open_for_writing(const QByteArray &path, int flags)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, 0666);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
        ignore_broken_pipes();
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::FILE *open_stream_for_writing(const QByteArray &path)
{
    const int fd = open_for_writing(path, O_CREAT | O_TRUNC);
    if (fd < 0)
        return nullptr;
    std::FILE *f = ::fdopen(fd, "w");
    if (!f) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return f;
}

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
    target_ = QFile::encodeName(path_);
    int error = 0;
    if (!follow_links(target_, error)) {
        setErrorString(system_words(error));
        return false;
    }
    struct stat st {};
    const bool exists = ::lstat(target_.constData(), &st) == 0;
    if (!exists || S_ISREG(st.st_mode)) {
        fd_ = make_work_file(target_, work_);
        error = errno;
        if (fd_ >= 0 && exists) {
            // The replacement keeps the old file's owner where this user may give it, and its permissions.
            (void)::fchown(fd_, st.st_uid, st.st_gid);
            (void)::fchmod(fd_, st.st_mode & 07777);
        }
    } else if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
    } else {
        // A device or a pipe is written in place: the thing itself must stay.
        work_.clear();
        fd_ = open_for_writing(target_, 0);
        error = errno;
    }
    if (fd_ < 0) {
        setErrorString(exists ? open_failure(error, st.st_mode) : system_words(error));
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
    if (error_ == 0 && !work_.isEmpty()) {
        if (std::rename(work_.constData(), target_.constData()) != 0)
            fail(errno);
        else
            reattach_descriptor(path_, target_);
    }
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

QString replaceable_target(const QString &path, QString *reason)
{
    QByteArray target = QFile::encodeName(path);
    int error = 0;
    QString refusal;
    struct stat st {};
    if (path.isEmpty())
        refusal = system_words(ENOENT);
    else if (!follow_links(target, error))
        refusal = system_words(error);
    else if (::lstat(target.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        refusal = never_replaced(st.st_mode);
    if (refusal.isEmpty())
        return QFile::decodeName(target);
    if (reason)
        *reason = refusal;
    return QString();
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
