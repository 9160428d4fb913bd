// The whole-file writer: work file beside the destination, checked writes, sync, rename last.
#include "engine/whole_file.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The stale work files a batch found in each folder it writes into, by the stem of their names.
using StaleWorkFiles = QHash<QByteArray, QHash<QByteArray, QList<QByteArray>>>;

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
// A file written in place holds this much of its new content in memory; the rest waits in an unnamed
// file of the temporary folder.
constexpr qsizetype IN_PLACE_HELD_MAX = qsizetype(16) << 20;
// Blocks copied at a time from that file into the destination.
constexpr qsizetype COPY_BLOCK = qsizetype(1) << 20;
// Folders whose descriptors a batch holds at once; one more puts what waits in place first.
constexpr size_t BATCH_FOLDERS_MAX = 256;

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

// Whether this user may write the existing file at target, asked as an open for writing asks it (the
// file's own permissions and the effective ids; a symbolic link's target). A file its owner protected,
// or a file of another user, is never replaced: the rename would take it over whatever its permissions.
// False with the error the open would give; a file gone meanwhile becomes a new one.
bool may_write_existing(const QByteArray &target, int &error)
{
    if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) == 0 || errno == ENOENT)
        return true;
    error = errno;
    return false;
}

// The stem of a work file's name ("<stem>.<pid>-XXXXXX.part") and the process that made it; false for
// a name that is no work file's.
bool parse_work_name(const QByteArray &name, QByteArray &stem, long &pid)
{
    constexpr qsizetype suffix = qsizetype(sizeof WORK_SUFFIX - 1);
    const qsizetype tag = name.size() - suffix - WORK_TAG_CHARS;
    if (!name.endsWith(WORK_SUFFIX) || tag < 4 || name[tag - 1] != '-')
        return false;
    qsizetype digits = tag - 1;
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    if (digits == tag - 1 || digits < 2 || name[digits - 1] != '.')
        return false;
    bool number = false;
    pid = name.mid(digits, tag - 1 - digits).toLong(&number);
    stem = name.left(digits - 1);
    return number && pid > 0;
}

// The work files in folder that a process no longer running left (a run killed while it wrote), by the
// stem of their names; only stem's when one is given. Work files of running processes, this one
// included, and files of other users are left alone. One reading of the folder.
QHash<QByteArray, QList<QByteArray>> stale_work_files(const QByteArray &folder, const QByteArray &stem = QByteArray())
{
    QHash<QByteArray, QList<QByteArray>> found;
    DIR *d = ::opendir(folder.constData());
    if (!d)
        return found;
    const uid_t me = ::getuid();
    const long self = long(::getpid());
    QHash<long, bool> dead;
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        QByteArray of;
        long pid = 0;
        if ((!stem.isEmpty() && !name.startsWith(stem)) || !parse_work_name(name, of, pid) ||
            (!stem.isEmpty() && of != stem) || pid == self)
            continue;
        auto known = dead.constFind(pid);
        if (known == dead.constEnd())
            known = dead.insert(pid, ::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
        if (!*known)
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == me)
            found[of].append(name);
    }
    ::closedir(d);
    return found;
}

void remove_names(const QByteArray &folder, const QList<QByteArray> &names)
{
    for (const QByteArray &name : names)
        ::unlink((folder + '/' + name).constData());
}

// Removes the work files beside a destination of the given stem that a killed run left.
void remove_stale_work_files(const QByteArray &folder, const QByteArray &stem)
{
    const auto found = stale_work_files(folder, stem);
    for (const QList<QByteArray> &names : found)
        remove_names(folder, names);
}

// The folder that holds a work file, opened to remove the work file and to sync through it whatever
// becomes of the folder's name; a folder that may be searched but not read is held for the removal alone.
int open_folder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 || errno != EACCES ? fd : ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// A new work file beside target, created exclusively with the permissions a new file gets: its path, its
// name and a descriptor of its folder (which the caller closes). -1 with errno set when the folder takes
// none. Stale work files are removed first: beside this destination alone, or, for a batch (stale given),
// with one reading of each folder the batch writes into, those beside every destination it writes.
int make_work_file(const QByteArray &target, QByteArray &work, QByteArray &work_name, int &folder_fd,
                   StaleWorkFiles *stale = nullptr)
{
    QByteArray folder, name;
    split_path(target, folder, name);
    const QByteArray stem = work_stem(folder, name);
    if (!stale) {
        remove_stale_work_files(folder, stem);
    } else {
        auto at = stale->find(folder);
        if (at == stale->end())
            at = stale->insert(folder, stale_work_files(folder));
        if (const auto names = at->find(stem); names != at->end()) {
            remove_names(folder, *names);
            at->erase(names);
        }
    }
    folder_fd = open_folder(folder);
    if (folder_fd < 0)
        return -1;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 pick{std::random_device{}()};
    const QByteArray start = stem + '.' + QByteArray::number(qint64(::getpid())) + '-';
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        QByteArray candidate = start;
        for (qsizetype i = 0; i < WORK_TAG_CHARS; ++i)
            candidate += letters[pick() % (sizeof letters - 1)];
        candidate += WORK_SUFFIX;
        const int fd = ::openat(folder_fd, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            work = target.left(target.size() - name.size()) + candidate;
            work_name = candidate;
            return fd;
        }
        error = errno;
    }
    ::close(folder_fd);
    folder_fd = -1;
    errno = error;
    return -1;
}

// Removes a work file through its folder and lets the folder go.
void remove_work_file(int &folder_fd, const QByteArray &name)
{
    if (folder_fd < 0)
        return;
    if (!name.isEmpty())
        ::unlinkat(folder_fd, name.constData(), 0);
    ::close(folder_fd);
    folder_fd = -1;
}

// An unnamed file in the temporary folder, gone with its descriptor; -1 with errno set.
int unnamed_file()
{
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    const int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR))
        return fd;
    QByteArray name = folder + "/kolvenrast-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(name.constData());
    return named;
}

// Reserves the first length bytes of the open regular file (whose state is st) on its disk, its size
// unchanged, so that writing them cannot fail for want of room: false with errno set (ENOSPC for a
// full disk, EFBIG beyond the file size limit) and nothing of the file changed. Where the file system
// reserves nothing, its free space must at least hold what the file grows by.
bool reserve_length(int fd, const struct stat &st, qint64 length)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(length) > limit.rlim_cur) {
        errno = EFBIG;
        return false;
    }
    if (length == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0)
        return true;
    const int error = errno;
    if (error != EOPNOTSUPP && error != ENOSYS) {
        // What a reservation cut short took beyond the file's end is given back.
        if (length > st.st_size)
            (void)::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, st.st_size, length - st.st_size);
        errno = error;
        return false;
    }
    struct statvfs vfs {};
    const qint64 held = qint64(st.st_blocks) * 512;
    if (length > held && ::fstatvfs(fd, &vfs) == 0 && uint64_t(vfs.f_bavail) * vfs.f_frsize < uint64_t(length - held)) {
        errno = ENOSPC;
        return false;
    }
    return true;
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

// The new content over the open regular file dest where it is: the first from_source bytes of source,
// then tail. Its whole new length is reserved first (a full disk fails here, the old content whole), then
// it is written from the start, and the rest of a longer old file is cut off. False with error set.
bool write_over(int dest, int source, qint64 from_source, const QByteArray &tail, int &error)
{
    const qint64 length = from_source + tail.size();
    struct stat st {};
    if (::fstat(dest, &st) != 0 || !reserve_length(dest, st, length)) {
        error = errno;
        return false;
    }
    bool ok = ::lseek(dest, 0, SEEK_SET) == 0 || (error = errno, false);
    QByteArray block;
    for (qint64 at = 0; ok && at < from_source; at += block.size()) {
        block.resize(qsizetype(std::min<qint64>(COPY_BLOCK, from_source - at)));
        const ssize_t n = ::pread(source, block.data(), size_t(block.size()), at);
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            ok = false;
            break;
        }
        block.truncate(qsizetype(n));
        ok = write_all(dest, block.constData(), block.size(), error);
    }
    ok = ok && write_all(dest, tail.constData(), tail.size(), error);
    return ok && (::ftruncate(dest, length) == 0 || (error = errno, false));
}

// Where the folder refuses the rename that would put a finished work file in place (another user's file
// that everyone may write, in a folder of the sticky kind as the temporary folder is) but the destination
// itself opens for writing, the work file named name in folder is written over it where it is, as for a
// folder that takes no work file, and synced; its modification time goes with it when keep_time. False
// with error left as it was when the destination does not open for writing or is no regular file.
bool put_over_in_place(int folder, const QByteArray &name, const QByteArray &target, bool keep_time, int &error)
{
    if (error != EPERM && error != EACCES)
        return false;
    const int source = ::openat(folder, name.constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    struct stat from {}, to {};
    const int dest = ::fstat(source, &from) == 0 ? open_for_writing(target, 0) : -1;
    bool ok = false;
    if (dest >= 0 && ::fstat(dest, &to) == 0 && S_ISREG(to.st_mode)) {
        int failed = 0;
        ok = write_over(dest, source, qint64(from.st_size), QByteArray(), failed);
        if (ok && keep_time) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, from.st_mtim};
            (void)::futimens(dest, times);
        }
        ok = ok && (::fsync(dest) == 0 || (failed = errno, false));
        if (!ok)
            error = failed;
    }
    if (dest >= 0 && ::close(dest) != 0 && ok) {
        ok = false;
        error = errno;
    }
    ::close(source);
    return ok;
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

WholeFile::WholeFile(const QString &path, WholeFileBatch &batch) : path_(path), batch_(&batch) {}

WholeFile::~WholeFile() { cancelWriting(); }

void WholeFile::fail(int error)
{
    if (error_ == 0)
        error_ = error != 0 ? error : EIO;
    setErrorString(system_words(error_));
}

void WholeFile::setModificationTime(const QDateTime &when)
{
    if (when.isValid())
        modified_ = when;
    else
        modified_.reset();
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
    if (exists && S_ISREG(st.st_mode) && !may_write_existing(target_, error)) {
        // Refused before anything is made: the file stays as its owner left it.
    } else if (!exists || S_ISREG(st.st_mode)) {
        fd_ = make_work_file(target_, work_, work_name_, folder_, batch_ ? &batch_->stale_ : nullptr);
        error = errno;
        if (fd_ >= 0 && exists) {
            // The replacement keeps the old file's owner where this user may give it, and its permissions.
            (void)::fchown(fd_, st.st_uid, st.st_gid);
            (void)::fchmod(fd_, st.st_mode & 07777);
        }
        // A file the user may write in a folder that takes no work file is written where it is.
        if (fd_ < 0 && exists && (error == EACCES || error == EPERM) && openInPlace())
            error = 0;
    } else if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
    } else {
        // A device or a pipe is written in place: the thing itself must stay.
        fd_ = open_for_writing(target_, 0);
        error = errno;
    }
    if (fd_ < 0) {
        setErrorString(exists ? open_failure(error, st.st_mode) : system_words(error));
        release();
        return false;
    }
    // Written bytes go straight to the system: no buffer whose flush could fail unseen.
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool WholeFile::openInPlace()
{
    const int fd = open_for_writing(target_, 0);
    struct stat st {};
    if (fd < 0)
        return false;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    in_place_ = true;
    return true;
}

// In place, nothing reaches the file before commit(): the bytes are held, the part beyond what memory
// holds in an unnamed file, so that a failure to hold them leaves the file untouched too.
bool WholeFile::holdForLater(const char *data, qint64 len)
{
    held_.append(data, qsizetype(len));
    if (held_.size() < IN_PLACE_HELD_MAX)
        return true;
    if (spill_ < 0 && (spill_ = unnamed_file()) < 0) {
        fail(errno);
        return false;
    }
    int error = 0;
    if (!write_all(spill_, held_.constData(), held_.size(), error)) {
        fail(error);
        return false;
    }
    spilled_ += held_.size();
    held_.clear();
    return true;
}

qint64 WholeFile::writeData(const char *data, qint64 len)
{
    if (fd_ < 0 || error_ != 0)
        return -1;
    if (in_place_)
        return holdForLater(data, len) ? len : -1;
    int error = 0;
    if (!write_all(fd_, data, len, error)) {
        fail(error);
        return -1;
    }
    return len;
}

// The held bytes over the file where it is (held_ after what was spilled).
void WholeFile::writeInPlace()
{
    int error = 0;
    if (!write_over(fd_, spill_, spilled_, held_, error))
        fail(error);
}

void WholeFile::stamp()
{
    if (!modified_ || error_ != 0)
        return;
    const qint64 ms = modified_->toMSecsSinceEpoch();
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1000000L}};
    (void)::futimens(fd_, times);
}

void WholeFile::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    remove_work_file(folder_, work_name_);
    if (spill_ >= 0)
        ::close(spill_);
    spill_ = -1;
    spilled_ = 0;
    held_ = QByteArray();
    in_place_ = false;
    work_.clear();
    work_name_.clear();
}

bool WholeFile::commit()
{
    if (fd_ < 0) {
        if (error_ == 0)
            setErrorString(system_words(EBADF));
        return false;
    }
    if (in_place_ && error_ == 0)
        writeInPlace();
    stamp();
    if (error_ == 0 && (in_place_ || !work_.isEmpty()) && ::fsync(fd_) != 0)
        fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && error_ == 0)
        fail(errno);
    if (error_ == 0 && !work_.isEmpty()) {
        int error = std::rename(work_.constData(), target_.constData()) == 0 ? 0 : errno;
        if (error == 0)
            work_name_.clear(); // renamed: nothing to remove
        if (error == 0 || put_over_in_place(folder_, work_name_, target_, modified_.has_value(), error))
            reattach_descriptor(path_, target_);
        else
            fail(error);
    }
    release();
    QIODevice::close();
    return error_ == 0;
}

void WholeFile::cancelWriting()
{
    release();
    if (isOpen())
        QIODevice::close();
}

WholeFileBatch::WholeFileBatch(Failure failed) : failed_(std::move(failed)) {}

WholeFileBatch::~WholeFileBatch() { drop(); }

void WholeFileBatch::drop()
{
    for (const Waiting &w : files_)
        ::unlinkat(folders_[w.folder].fd, w.name.constData(), 0);
    files_.clear();
    paths_.clear();
    for (const Folder &f : folders_)
        ::close(f.fd);
    folders_.clear();
}

bool WholeFileBatch::handOver(WholeFile &file)
{
    if (file.fd_ < 0) {
        if (file.error_ == 0)
            file.setErrorString(system_words(EBADF));
        return false;
    }
    if (file.work_.isEmpty())
        return file.commit();
    file.stamp();
    const int fd = std::exchange(file.fd_, -1);
    if (::close(fd) != 0)
        file.fail(errno);
    struct stat st {};
    if (file.error_ == 0 && ::fstat(file.folder_, &st) != 0)
        file.fail(errno);
    if (file.error_ != 0) {
        file.cancelWriting();
        return false;
    }
    size_t folder = 0;
    while (folder < folders_.size() && (folders_[folder].device != st.st_dev || folders_[folder].inode != st.st_ino))
        ++folder;
    if (folder == folders_.size() && folders_.size() >= BATCH_FOLDERS_MAX) {
        finish();
        folder = 0;
    }
    if (folder == folders_.size())
        folders_.push_back({std::exchange(file.folder_, -1), st.st_dev, st.st_ino});
    files_.push_back({file.path_, file.target_, file.work_, file.work_name_, folder, file.modified_.has_value()});
    paths_.insert(file.path_);
    file.work_name_.clear(); // now the batch's to remove
    file.cancelWriting();
    return true;
}

bool WholeFileBatch::finish()
{
    bool all = true;
    // The data first, once for each file system: a sync that fails puts nothing in place.
    std::vector<dev_t> synced;
    int error = 0;
    for (const Folder &f : folders_) {
        if (std::find(synced.begin(), synced.end(), f.device) != synced.end())
            continue;
        synced.push_back(f.device);
        if (::syncfs(f.fd) == 0)
            continue;
        if (errno != EBADF) {
            error = errno;
            break;
        }
        // A folder that may not be read gives no descriptor to sync through: each of its files is synced.
        for (const Waiting &w : files_) {
            if (folders_[w.folder].device != f.device)
                continue;
            const int fd = ::openat(folders_[w.folder].fd, w.name.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::fsync(fd) != 0)
                error = errno;
            if (fd >= 0)
                ::close(fd);
        }
        if (error != 0)
            break;
    }
    for (const Waiting &w : files_) {
        int failed = error != 0 ? error : std::rename(w.work.constData(), w.target.constData()) == 0 ? 0 : errno;
        if (failed == 0)
            continue;
        if (error == 0 && put_over_in_place(folders_[w.folder].fd, w.name, w.target, w.keep_time, failed))
            failed = 0;
        ::unlinkat(folders_[w.folder].fd, w.name.constData(), 0);
        if (failed == 0)
            continue;
        all = false;
        if (failed_)
            failed_(w.path, system_words(failed));
    }
    files_.clear();
    paths_.clear();
    // The new names, once for every folder.
    for (const Folder &f : folders_)
        (void)::fsync(f.fd);
    drop();
    return all;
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
    else if (S_ISREG(st.st_mode) && !may_write_existing(target, error))
        refusal = system_words(error);
    if (refusal.isEmpty())
        return QFile::decodeName(target);
    if (reason)
        *reason = refusal;
    return QString();
}

WorkFile::~WorkFile() { discard(); }

bool WorkFile::create(const QString &target)
{
    discard();
    const QByteArray t = QFile::encodeName(target);
    struct stat st {};
    const bool exists = ::stat(t.constData(), &st) == 0;
    int error = 0;
    if (exists && !may_write_existing(t, error)) {
        errno = error;
        return false;
    }
    const int fd = make_work_file(t, work_, name_, folder_);
    if (fd < 0)
        return false;
    if (exists) {
        // The replacement keeps the old file's owner where this user may give it, and its permissions.
        (void)::fchown(fd, st.st_uid, st.st_gid);
        (void)::fchmod(fd, st.st_mode & 07777);
    }
    ::close(fd);
    target_ = t;
    return true;
}

bool WorkFile::putInPlace(bool sync)
{
    if (folder_ < 0) {
        errno = EBADF;
        return false;
    }
    int error = 0;
    if (sync) {
        const int fd = ::openat(folder_, name_.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
            error = errno;
        if (fd >= 0)
            ::close(fd);
    }
    if (error == 0 && std::rename(work_.constData(), target_.constData()) == 0) {
        name_.clear(); // renamed: nothing to remove
    } else if (error == 0) {
        error = errno;
        if (put_over_in_place(folder_, name_, target_, false, error))
            error = 0;
    }
    discard();
    errno = error;
    return error == 0;
}

void WorkFile::discard()
{
    remove_work_file(folder_, name_);
    work_.clear();
    name_.clear();
    target_.clear();
}

QString WorkFile::path() const { return QFile::decodeName(work_); }
