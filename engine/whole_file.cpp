// The whole-file writer: work file beside the destination, checked writes, sync, rename last.
#include "engine/whole_file.h"

#include "engine/kept_copy.h"
#include "platform/command_line.h"

#include <QFile>
#include <QHash>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using namespace kept_copy;

// The stale work files a batch found in each folder it writes into, by the stem of their names.
using StaleWorkFiles = QHash<QByteArray, QHash<QByteArray, QList<QByteArray>>>;

// The access ACL of a file, as the system keeps it (carried over as it is, with no library).
constexpr char ACL_ACCESS[] = "system.posix_acl_access";
// Links followed from a destination before it counts as a loop (the system's own limit).
constexpr int MAX_LINK_HOPS = 40;
// A file written in place holds this much of its new content in memory; the rest waits in an unnamed
// file of the temporary folder.
constexpr qsizetype IN_PLACE_HELD_MAX = qsizetype(16) << 20;
// Folders whose descriptors a batch holds at once; one more puts what waits in place first.
constexpr size_t BATCH_FOLDERS_MAX = 256;
// How long a write in place waits for another write in place of the same file to end before it refuses.
constexpr int IN_PLACE_WAIT_SECONDS = 20;
// The longest pause between two looks at that other write's lock.
constexpr long LOCK_LOOK_MAX_MS = 50;
// The error of a write to a descriptor's name whose file no longer has the name the descriptor's link
// gives (see follow_links). Below zero, so that no call of the system can give it.
constexpr int DESCRIPTOR_LOST = -EBADFD;
// How often a write in place begins again with the file at its name when another program put a new file
// there while it waited, before it gives up.
constexpr int LOCK_AT_NAME_ATTEMPTS = 100;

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
        const QByteArray next = to.startsWith('/') || slash < 0 ? to : path.left(slash + 1) + to;
        // A descriptor's link (/proc/self/fd/N, reached as /dev/fd/N too) leads to the file the descriptor
        // holds, whatever its text says: the text is a name to write only where it leads to that very file.
        // A pipe's or a socket's ("pipe:[...]") names nothing: the link itself is written, which reaches the
        // pipe. A file that another program replaced or removed since the descriptor was opened reads
        // "NAME (deleted)", a name of nothing or of another file: refused.
        struct stat held {}, named {};
        if (::stat(path.constData(), &held) == 0 &&
            (::stat(next.constData(), &named) != 0 || held.st_dev != named.st_dev || held.st_ino != named.st_ino)) {
            if (!S_ISREG(held.st_mode))
                return true;
            error = DESCRIPTOR_LOST;
            return false;
        }
        path = next;
    }
    error = ELOOP;
    return false;
}

// A name /proc/self/fd/N reaches a file through its descriptor N (the way a file named on the command
// line by a name that is not UTF-8 is reached). Writes go to the file at its name (see
// command_line::name_bytes); once a write has put a new file there, the descriptor still holds the old,
// removed one, which a read through it would find: the descriptor is made to hold the file written, so the
// name goes on reaching the file of that name. Only a descriptor that stands for a name (O_PATH) is
// touched, never one that reads or writes.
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

// The leftovers in folder of runs that were killed, by the stem of their names: work files of processes
// no longer running, and the whole copies of interrupted in-place writes (see KEPT_SUFFIX) of those and of
// this process (whose in-place writes end within the call that makes them, so a copy of its own is one a
// failure left); only stem's when one is given. Files of other running processes and of other users are
// left alone. One reading of the folder.
QHash<QByteArray, QList<QByteArray>> leftovers_in(const QByteArray &folder, const QByteArray &stem = QByteArray())
{
    QHash<QByteArray, QList<QByteArray>> found;
    DIR *d = ::opendir(folder.constData());
    if (!d)
        return found;
    const uid_t me = ::getuid();
    const long self = long(::getpid());
    QHash<long, bool> gone;
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        QByteArray of;
        long pid = 0;
        if (!stem.isEmpty() && !name.startsWith(stem))
            continue;
        const bool work = parse_work_name(name, of, pid);
        if ((!work && !parse_work_name(name, of, pid, KEPT_SUFFIX)) || (!stem.isEmpty() && of != stem) ||
            (pid == self ? work : !process_gone(gone, pid)))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == me)
            found[of].append(name);
    }
    ::closedir(d);
    return found;
}

// Removes the work files among names; a kept whole copy stays for the user.
void remove_names(const QByteArray &folder, const QList<QByteArray> &names)
{
    for (const QByteArray &name : names)
        if (name.endsWith(WORK_SUFFIX))
            ::unlink((folder + '/' + name).constData());
}

// The folder that holds a work file, opened to remove the work file and to sync through it whatever
// becomes of the folder's name; a folder that may be searched but not read is held for the removal alone.
int open_folder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 || errno != EACCES ? fd : ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// A new work file beside target, created exclusively (with the permissions a new file gets where target is
// no regular file yet, else with the writer's alone): its path, its
// name and a descriptor of its folder (which the caller closes). -1 with errno set when the folder takes
// none. Stale work files are removed first: beside this destination alone, or, for a batch (stale given),
// with one reading of each folder the batch writes into, those beside every destination it writes. When
// an interrupted in-place write left a whole copy of the existing target (whose state is st), nothing is
// made or removed: -1, with kept naming the copy.
int make_work_file(const QByteArray &target, const struct stat *st, QByteArray &work, QByteArray &work_name,
                   int &folder_fd, std::optional<KeptCopy> &kept, StaleWorkFiles *stale = nullptr)
{
    QByteArray folder, name;
    split_path(target, folder, name);
    const QByteArray stem = work_stem(folder, name);
    QList<QByteArray> here;
    QList<QByteArray> *leftovers = &here;
    if (!stale) {
        here = leftovers_in(folder, stem).value(stem);
    } else {
        auto at = stale->find(folder);
        if (at == stale->end())
            at = stale->insert(folder, leftovers_in(folder));
        leftovers = &(*at)[stem];
    }
    kept = st ? kept_copy_of(folder, *leftovers, target, *st) : std::nullopt;
    if (kept) {
        errno = EEXIST;
        return -1;
    }
    remove_names(folder, *leftovers);
    leftovers->clear();
    folder_fd = open_folder(folder);
    if (folder_fd < 0)
        return -1;
    const QByteArray start = stem + '.' + QByteArray::number(qint64(::getpid())) + '-';
    // The work file of an existing file is the writer's alone from its first moment: the caller gives it the
    // file's owner, group and permissions next, and a wider mode even for that moment would let another user
    // open it then and read everything written into it later.
    const mode_t mode = st && S_ISREG(st->st_mode) ? 0600 : 0666;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        const QByteArray candidate = start + random_tag() + WORK_SUFFIX;
        const int fd = ::openat(folder_fd, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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

// An unnamed file in the temporary folder, gone with its descriptor; -1 with errno set, and why too where
// there is no temporary folder (none is made or tried in its stead).
int unnamed_file(QString &why)
{
    const QByteArray folder = temp_folder(&why);
    if (folder.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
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
    // A file that already holds a block for every byte it will hold needs none more (nor moves its times).
    if (length == 0 || (length <= st.st_size && qint64(st.st_blocks) * 512 >= st.st_size) ||
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0)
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

// The new length of the open regular file fd (whose state is st) reserved before a byte of it changes
// (see reserve_length), its modification time kept where this user may set it (on a file of the user's
// own): a reservation moves the file's times on although its content stays, and a file no byte of which is
// written keeps the time of its content. Its change time moves on all the same (no program may set it),
// so after is the file's state once reserved: the state the marks of its kept copy record. False with
// error set, nothing of the file changed.
bool reserve_keeping_time(int fd, const struct stat &st, qint64 length, struct stat &after, int &error)
{
    if (!reserve_length(fd, st, length) || ::fstat(fd, &after) != 0) {
        error = errno;
        return false;
    }
    if (after.st_mtim.tv_sec == st.st_mtim.tv_sec && after.st_mtim.tv_nsec == st.st_mtim.tv_nsec)
        return true; // nothing reserved, nothing moved
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (::futimens(fd, times) == 0 && ::fstat(fd, &after) != 0) {
        error = errno;
        return false;
    }
    return true;
}

// What reserve_keeping_time took beyond the end of a file that is then not written (of state st) is given
// back, its modification time kept as well.
void give_back(int fd, const struct stat &st, qint64 length)
{
    if (length <= st.st_size)
        return;
    (void)::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, st.st_size, length - st.st_size);
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    (void)::futimens(fd, times);
}

// How this thread's writes in place spend their pauses while a lock of another program keeps them waiting
// (see set_lock_wait); none: they sleep.
thread_local LockWait lock_wait;

// The pauses of one wait for a lock of the file at path: each spent as the thread's lock wait says, or
// slept; the lock wait is told when a wait it saw is over.
class LockWaitScope {
public:
    explicit LockWaitScope(const QString &path) : path_(path) {}
    LockWaitScope(const LockWaitScope &) = delete;
    LockWaitScope &operator=(const LockWaitScope &) = delete;
    ~LockWaitScope()
    {
        if (waited_ && lock_wait)
            (void)lock_wait(path_, waited_ms_, 0);
    }
    // False when the lock wait ends the wait.
    bool pause(qint64 waited_ms, long pause_ms)
    {
        waited_ = true;
        waited_ms_ = waited_ms;
        if (lock_wait)
            return lock_wait(path_, waited_ms, pause_ms);
        const struct timespec pause = {0, pause_ms * 1000000L};
        ::nanosleep(&pause, nullptr);
        return true;
    }

private:
    QString path_;
    bool waited_ = false;
    qint64 waited_ms_ = 0;
};

// The error of a write in place refused because a program that reads the file held a reader's lock of
// it all the time the write waited (EWOULDBLOCK stands for another program's writer's lock), and of one
// whose wait for another program's lock was ended by the lock wait (a run stopped meanwhile), and of one
// whose writer's check of the file, under the lock, said no (see WholeFile::checkBeforeWriting). Below
// zero, so that no call of the system can give them.
constexpr int READER_HOLDS_FILE = -EWOULDBLOCK;
constexpr int WAIT_ENDED = -ECANCELED;
constexpr int CHECK_REFUSED = -ESTALE;
// The errors of a write in place whose file another program removed while the write waited for its lock
// (and that is not made anew), of one whose name now leads to something that is no regular file, and of
// one whose name led to yet another file every time it looked (see lock_at_name), and of a writer that
// does not begin again with the file another program put at the name (see lock_for_writing_in_place).
constexpr int REMOVED_MEANWHILE = -ENOENT;
constexpr int NO_FILE_NOW = -EISDIR;
constexpr int NAME_KEPT_MOVING = -EXDEV;
constexpr int REPLACED_MEANWHILE = -EEXIST;

// Whether a write was refused because another program held a lock of the file, or changed what its name
// leads to while the write waited for that lock.
bool lock_refused(int error)
{
    return error == EWOULDBLOCK || error == READER_HOLDS_FILE || error == WAIT_ENDED || error == REMOVED_MEANWHILE ||
           error == NO_FILE_NOW || error == NAME_KEPT_MOVING || error == REPLACED_MEANWHILE;
}

// The kind of lock (F_RDLCK or F_WRLCK) that keeps the whole-file writer's lock off the open file fd now,
// or F_UNLCK when none does.
short blocking_lock(int fd, const struct flock &wanted)
{
    struct flock probe = wanted;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 ? probe.l_type : short(F_UNLCK);
}

// Now, in milliseconds of the monotonic clock.
qint64 ms_now()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The lock of a write in place, taken on the open regular file fd before the file is changed and held until
// fd is closed, after the file is whole and synced: an exclusive lock of the whole file that belongs to
// this open file (an open file description lock), so that it keeps out every other write in place of the
// file, another program's or another thread's of this one, which opens the file anew. A write that finds
// the file locked waits for that write to end, looking again and again, for IN_PLACE_WAIT_SECONDS at
// most (counted from start, when given: a wait that began on a file another program has replaced since),
// each pause spent as the thread's lock wait says (see set_lock_wait): then false with EWOULDBLOCK
// in error, or READER_HOLDS_FILE when what held the file at the end was a reader's lock (a program that
// reads with record locks, which only closing the file in that program lets go), or WAIT_ENDED when the
// lock wait ended the wait sooner, nothing of the file changed (path names the file for the lock wait, by
// the name its writer was given).
// Two writes of one file thus leave it one write's whole content, never a mix. A file system that keeps
// no locks lets the write go on without one.
bool lock_for_writing(int fd, const QString &path, int &error, qint64 start = -1)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end, however far the file grows
    if (start < 0)
        start = ms_now();
    const qint64 until = start + qint64(IN_PLACE_WAIT_SECONDS) * 1000;
    LockWaitScope told(path);
    for (long pause_ms = 1;; pause_ms = std::min(pause_ms * 2, LOCK_LOOK_MAX_MS)) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EACCES)
            return true; // no locks on this file system
        if (ms_now() >= until) {
            error = blocking_lock(fd, lock) == F_RDLCK ? READER_HOLDS_FILE : EWOULDBLOCK;
            return false;
        }
        if (!told.pause(ms_now() - start, pause_ms)) {
            error = WAIT_ENDED;
            return false;
        }
    }
}

// Whether the name target leads to the file open as fd (the same file, not merely one of the same
// content); whether it leads to nothing at all goes to gone.
bool leads_to(const QByteArray &target, int fd, bool &gone, int &error)
{
    struct stat held {}, named {};
    gone = false;
    error = 0;
    if (::fstat(fd, &held) != 0) {
        error = errno;
        return false;
    }
    if (::stat(target.constData(), &named) != 0) {
        gone = errno == ENOENT || errno == ENOTDIR;
        error = gone ? REMOVED_MEANWHILE : errno;
        return false;
    }
    return named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Takes the lock of a write in place (lock_for_writing) on the file at target, open as fd, and makes sure
// that, once any wait for another program's lock is over, the name still leads to the file locked: the
// program that held the file may have put a new file at its name by a rename (as editors, sync clients and
// version control do) or removed it, and a write into the file it let go would be lost with that file,
// although told as done. Where the name leads elsewhere, the lock is let go and the write begins again
// with what is at the name now: that file is opened (fd becomes its descriptor) and locked, so that what
// the writer looks at next (its check) is the other program's file; a file that is gone is made anew where
// flags holds O_CREAT (made then tells so; its writer's check is asked about no file). The wait counts from
// its first moment, whatever file it waits on. False with error set, fd closed or still the file it was:
// the lock refused (see lock_for_writing), REMOVED_MEANWHILE when nothing is at the name and nothing is
// made there, NO_FILE_NOW when what is there now is no regular file, or what opening the new file met.
bool lock_at_name(int &fd, const QByteArray &target, const QString &shown, int flags, int &error, bool *made = nullptr)
{
    const qint64 start = ms_now();
    if (made)
        *made = false;
    for (int attempt = 0;; ++attempt) {
        if (fd >= 0) {
            bool gone = false;
            if (!lock_for_writing(fd, shown, error, start))
                return false;
            if (leads_to(target, fd, gone, error))
                return true;
            if (!gone && error != 0 && error != REMOVED_MEANWHILE)
                return false;
            ::close(fd); // lets go of the lock of the file that is no longer at the name
            fd = -1;
            if (attempt >= LOCK_AT_NAME_ATTEMPTS) {
                error = NAME_KEPT_MOVING;
                return false;
            }
            if (gone && !(flags & O_CREAT)) {
                error = REMOVED_MEANWHILE;
                return false;
            }
        }
        bool anew = false;
        const int mode = flags & O_APPEND;
        fd = open_for_writing(target, mode);
        if (fd < 0 && errno == ENOENT && (flags & O_CREAT)) {
            fd = open_for_writing(target, mode | O_CREAT | O_EXCL);
            if (fd < 0 && errno == EEXIST)
                continue; // made by another program meanwhile: that one is locked and looked at
            anew = fd >= 0;
        }
        if (fd < 0) {
            // A folder that takes no new file (the reason this file is written in place) cannot have one made.
            const bool refused = errno == ENOENT || ((flags & O_CREAT) && (errno == EACCES || errno == EPERM));
            error = refused ? REMOVED_MEANWHILE : errno;
            return false;
        }
        struct stat now {};
        if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) {
            error = S_ISREG(now.st_mode) ? errno : NO_FILE_NOW;
            ::close(fd);
            fd = -1;
            return false;
        }
        if (made)
            *made = anew;
    }
}

// Why a write failed, in words: the system's, with where the whole new content is kept when a failure in
// place left a copy, or the lock of another program that was not let go in time: a writer's, or a reader's,
// which the user lets go by closing the file in the program that reads it.
QString failure_words(int error, const QByteArray &kept)
{
    if (!kept.isEmpty())
        return failed_in_place(error, kept);
    if (error == EWOULDBLOCK)
        return QStringLiteral("another program is writing the file in place (it holds a writer's lock of the file) and "
                              "has not finished within %1 seconds; this write has changed nothing")
            .arg(IN_PLACE_WAIT_SECONDS);
    if (error == READER_HOLDS_FILE)
        return QStringLiteral("another program is reading the file and holds a reader's lock of it, which it has not let "
                              "go within %1 seconds; close the file in that program and write again; this write has "
                              "changed nothing")
            .arg(IN_PLACE_WAIT_SECONDS);
    if (error == WAIT_ENDED)
        return QStringLiteral("it was stopped while it waited for another program to let go of the file (which holds a "
                              "lock of it); this write has changed nothing");
    if (error == CHECK_REFUSED)
        return QStringLiteral("the file was changed by another program meanwhile; this write has changed nothing");
    if (error == REMOVED_MEANWHILE)
        return QStringLiteral("another program removed the file while this write waited for it; this write has changed "
                              "nothing");
    if (error == NO_FILE_NOW)
        return QStringLiteral("another program put something that is not a file at its name while this write waited for "
                              "it; this write has changed nothing");
    if (error == DESCRIPTOR_LOST)
        return QStringLiteral("it names a descriptor whose file no longer has a name in the file system (another "
                              "program replaced or removed it since it was opened); write it by its own name");
    if (error == REPLACED_MEANWHILE)
        return QStringLiteral("another program put a new file at its name while this write waited for it; this write "
                              "has changed nothing");
    if (error == NAME_KEPT_MOVING)
        return QStringLiteral("other programs kept putting new files at its name while this write waited for it; this "
                              "write has changed nothing");
    return system_words(error);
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
// then tail, written from the start (its length reserved by the caller), and the rest of a longer old file
// cut off. False with error set; touched (when given) tells whether the failure came after the file was
// changed.
bool write_over(int dest, int source, qint64 from_source, const QByteArray &tail, int &error, bool *touched = nullptr)
{
    const qint64 length = from_source + tail.size();
    if (touched)
        *touched = true;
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

// What a replacement does with the attributes of the file it replaces.
enum class Carried {
    All,     // the work file has them: the rename may take place
    InPlace, // they cannot be given to another file (another user's file): the file is written in place
    Refused, // the file may no longer be written (made read-only meanwhile): it stays as it is
};

// The extended attributes of the file at target other than its access ACL (which goes on its own, see
// carry_attributes), by name; false when they cannot be read. Only the names outside the system's own
// namespace: those are the ones a user sets (user.), or that the file system keeps for a program
// (trusted., security.), and a file loses them when another file takes its place.
bool extended_attributes(const QByteArray &target, QList<std::pair<QByteArray, QByteArray>> &out)
{
    out.clear();
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = ::listxattr(target.constData(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        QByteArray names(qsizetype(size), '\0');
        const ssize_t n = ::listxattr(target.constData(), names.data(), size_t(names.size()));
        if (n < 0 && errno == ERANGE)
            continue; // grown meanwhile
        if (n < 0)
            return false;
        names.truncate(qsizetype(n));
        bool again = false;
        for (const QByteArray &name : names.split('\0')) {
            if (name.isEmpty() || name.startsWith("system."))
                continue;
            const ssize_t length = ::getxattr(target.constData(), name.constData(), nullptr, 0);
            if (length < 0 && errno == ENODATA)
                continue; // removed meanwhile
            if (length < 0)
                return false;
            QByteArray value(qsizetype(length), '\0');
            const ssize_t got = ::getxattr(target.constData(), name.constData(), value.data(), size_t(value.size()));
            if (got < 0 && errno == ERANGE) {
                again = true;
                break;
            }
            if (got < 0 && errno == ENODATA)
                continue;
            if (got < 0)
                return false;
            value.truncate(qsizetype(got));
            out.append({name, value});
        }
        if (!again)
            return true;
    }
    return false;
}

// Gives the work file (open as fd) what the regular file at target carries now, just before it takes
// the file's place: owner, group, permissions, access ACL and extended attributes, so that a save never
// changes who may read or write a file nor drops what a user or a program set on it. A file its owner
// made read-only since the write began is refused then. Where this user may not give the work file the
// old owner or group (or a set-group-id bit of another group), or an ACL or attribute does not take, the
// file must be written where it is. A target gone (or no regular file) carries nothing; the rename meets
// what is there.
Carried carry_attributes(int fd, const QByteArray &target, int &error)
{
    struct stat old {}, now {};
    if (::stat(target.constData(), &old) != 0 || !S_ISREG(old.st_mode))
        return Carried::All;
    if (!may_write_existing(target, error))
        return Carried::Refused;
    if (::fstat(fd, &now) != 0) {
        error = errno;
        return Carried::Refused;
    }
    // Everything that can be given is, even where the owner cannot, so that until it takes the file's place
    // (or, written over the file in place, while it is the kept copy) the work file is shared no wider than
    // the file: the group alone where the owner cannot be given (a writer in the file's group), and where
    // not even the group can, nobody's but the writer's.
    const bool owner = now.st_uid == old.st_uid || ::fchown(fd, old.st_uid, gid_t(-1)) == 0;
    const bool group = now.st_gid == old.st_gid || ::fchown(fd, uid_t(-1), old.st_gid) == 0;
    bool all = owner && group;
    if (!group) {
        // Neither the file's group nor its ACL's entries would mean what they mean on the file: the work
        // file is the writer's alone (also against a folder's default ACL) until it is put in place.
        if (::fremovexattr(fd, ACL_ACCESS) != 0 && errno != ENODATA && errno != EOPNOTSUPP) {
            error = errno;
            return Carried::Refused;
        }
        if (::fchmod(fd, old.st_mode & 0700) != 0) {
            error = errno;
            return Carried::Refused;
        }
        return Carried::InPlace;
    }
    const ssize_t size = ::getxattr(target.constData(), ACL_ACCESS, nullptr, 0);
    if (size >= 0) {
        QByteArray acl(qsizetype(size), '\0');
        const ssize_t n = ::getxattr(target.constData(), ACL_ACCESS, acl.data(), size_t(acl.size()));
        if (n < 0 || ::fsetxattr(fd, ACL_ACCESS, acl.constData(), size_t(n), 0) != 0)
            all = false;
    } else if (errno == ENODATA) {
        // A folder's default ACL may have given the new file one the old file does not have.
        if (::fremovexattr(fd, ACL_ACCESS) != 0 && errno != ENODATA && errno != EOPNOTSUPP)
            all = false;
    } else if (errno != EOPNOTSUPP) {
        all = false;
    }
    // The other attributes after the owner (a change of owner drops a program's capabilities), each only
    // where the work file does not have it already.
    QList<std::pair<QByteArray, QByteArray>> attributes;
    if (!extended_attributes(target, attributes))
        all = false;
    for (const auto &[name, value] : attributes) {
        QByteArray has(value.size() + 1, '\0');
        const ssize_t n = ::fgetxattr(fd, name.constData(), has.data(), size_t(has.size()));
        if (n == value.size() && has.left(qsizetype(n)) == value)
            continue;
        if (::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            all = false;
    }
    // The permissions last: a change of owner clears the set-id bits, and setting the ACL sets the group's.
    if (::fchmod(fd, old.st_mode & 07777) != 0 || ::fstat(fd, &now) != 0 || (now.st_mode & 07777) != (old.st_mode & 07777))
        all = false;
    return all ? Carried::All : Carried::InPlace;
}

// Where the work file cannot take the destination's place, refused by the folder (another user's file
// that everyone may write, in a folder of the sticky kind as the temporary folder is) or because it
// cannot carry the destination's owner (carry_attributes), but the destination itself opens for writing,
// the work file named name in folder (whose path is work) is written over it where it is, as for a
// folder that takes no work file, and synced; its modification time goes with it when keep_time. First
// the work file takes its kept name, which name then holds: a run killed while the destination is
// written leaves it there, the one whole copy of the new content, for the next write to tell rather than
// remove. Once the destination is whole and synced the copy goes and name is emptied. False with error
// left as it was when the destination does not open for writing or is no regular file; false with error
// set on a failure (the copy stays and left names it when the destination was changed by then). The work
// file is whole and synced by then (the callers sync before they carry the attributes). shown names the
// file for the lock wait; check, when given, looks at the file under its lock before anything changes. A
// destination that another program replaced while the write waited for its lock is written as found then
// (see lock_at_name); one it removed gets the work file by the rename after all, its name now free.
// written, when given, gets the state the write left the destination in, taken while it is still held.
bool put_over_in_place(int folder, const QByteArray &work, QByteArray &name, const QByteArray &target, bool keep_time,
                       int &error, QByteArray &left, const QString &shown, const WriteCheck &check = WriteCheck(),
                       int held = -1, struct stat *written = nullptr)
{
    if (error != EPERM && error != EACCES)
        return false;
    const int source = ::openat(folder, name.constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    struct stat from {}, to {};
    int dest = ::fstat(source, &from) == 0 ? open_for_writing(target, 0) : -1;
    // The lock its writer took already (see WholeFile::takeLock), on the file that is there still: the write
    // goes through that open file, whose lock it holds.
    struct stat was {};
    if (dest >= 0 && held >= 0 && ::fstat(dest, &to) == 0 && ::fstat(held, &was) == 0 && to.st_dev == was.st_dev &&
        to.st_ino == was.st_ino) {
        const int same = ::fcntl(held, F_DUPFD_CLOEXEC, 0);
        if (same >= 0) {
            ::close(dest);
            dest = same;
        }
    }
    bool ok = false;
    if (dest >= 0 && ::fstat(dest, &to) == 0 && S_ISREG(to.st_mode)) {
        int failed = 0;
        bool touched = false;
        // Another write in place of the file ends first; the file's new length is reserved before anything
        // else, a full disk failing with the file as it was.
        const qint64 length = qint64(from.st_size);
        struct stat reserved {};
        ok = lock_at_name(dest, target, shown, 0, failed) && may_write_existing(target, failed) &&
             (::fstat(dest, &to) == 0 || (failed = errno, false)) && (!check || check(&to) || (failed = CHECK_REFUSED, false)) &&
             reserve_keeping_time(dest, to, length, reserved, failed);
        if (!ok && failed == REMOVED_MEANWHILE) {
            ok = (!check || check(nullptr) || (failed = CHECK_REFUSED, false)) &&
                 (::renameat(folder, name.constData(), AT_FDCWD, target.constData()) == 0 || (failed = errno, false));
            if (ok) {
                name.clear();
                if (written)
                    *written = from;
            }
            if (!ok)
                error = failed;
            ::close(source);
            return ok;
        }
        // The copy's name tells whose it is and what the file was before it was touched; the name is made
        // durable before the file is.
        const QByteArray kept = ok ? kept_name(name, file_marks(target, dest, reserved)) : QByteArray();
        if (ok && ::renameat(folder, name.constData(), folder, kept.constData()) != 0) {
            failed = errno;
            ok = false;
            give_back(dest, to, length);
        }
        if (ok) {
            name = kept;
            (void)::fsync(folder);
            ok = write_over(dest, source, qint64(from.st_size), QByteArray(), failed, &touched);
        }
        if (ok && keep_time) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, from.st_mtim};
            (void)::futimens(dest, times);
        }
        ok = ok && (::fsync(dest) == 0 || (failed = errno, false));
        if (ok && written && ::fstat(dest, written) != 0)
            *written = {};
        if (ok || touched) {
            if (ok)
                ::unlinkat(folder, name.constData(), 0);
            else
                left = work.left(work.lastIndexOf('/') + 1) + name;
            name.clear();
        }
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

// Whether the folder of the regular file at target (whose state is st) will refuse to let a work file
// take its name: a folder of the sticky kind (as the temporary folder is) lets only the owner of the file
// or of the folder replace it.
bool rename_refused(const QByteArray &target, const struct stat &st)
{
    QByteArray folder, name;
    split_path(target, folder, name);
    struct stat f {};
    const uid_t me = ::geteuid();
    return ::stat(folder.constData(), &f) == 0 && (f.st_mode & S_ISVTX) && f.st_uid != me && st.st_uid != me;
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

void WholeFile::fail(int error, const QByteArray &kept)
{
    if (error_ != 0)
        return;
    error_ = error != 0 ? error : EIO;
    kept_copy_ = kept;
    setErrorString(failure_words(error_, kept));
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
    kept_copy_.clear();
    written_.reset();
    kept_copy::set_notice(QString(), QString());
    if (path_.isEmpty()) {
        setErrorString(system_words(ENOENT));
        return false;
    }
    // A file reached through a descriptor because its name is not UTF-8 is written at its name, by its
    // folder and its name's own bytes.
    target_ = command_line::name_bytes(path_);
    int error = 0;
    if (!follow_links(target_, error)) {
        setErrorString(failure_words(error, QByteArray()));
        return false;
    }
    struct stat st {};
    const bool exists = ::lstat(target_.constData(), &st) == 0;
    QString refusal;
    if (exists && S_ISREG(st.st_mode) && !may_write_existing(target_, error)) {
        // Refused before anything is made: the file stays as its owner left it.
    } else if (!exists || S_ISREG(st.st_mode)) {
        std::optional<KeptCopy> kept;
        fd_ = make_work_file(target_, exists ? &st : nullptr, work_, work_name_, folder_, kept,
                             batch_ ? &batch_->stale_ : nullptr);
        error = errno;
        if (kept) {
            refusal = unfinished(*kept, target_);
            kept_copy_ = kept->path;
        }
        if (fd_ >= 0 && exists) {
            // Until it is finished the work file is shared no wider than the file it replaces. One that cannot
            // carry what the file carries, or whose rename the folder will refuse, will be written over the
            // file in place: takeLock() takes that write's lock.
            int ignored = 0;
            over_in_place_ = carry_attributes(fd_, target_, ignored) == Carried::InPlace || rename_refused(target_, st);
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
        setErrorString(!refusal.isEmpty() ? refusal : exists ? open_failure(error, st.st_mode) : system_words(error));
        if (!kept_copy_.isEmpty())
            kept_copy::set_notice(path_, errorString());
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
    QString no_temp;
    if (spill_ < 0 && (spill_ = unnamed_file(no_temp)) < 0) {
        fail(errno);
        if (!no_temp.isEmpty()) {
            // Only the user can mend this (TMPDIR): the writers that end with a bare file error say it too.
            setErrorString(QStringLiteral("there is no temporary folder to hold the part of the new content that memory "
                                          "does not (%1); this write has changed nothing")
                               .arg(no_temp));
            kept_copy::set_notice(path_, errorString());
        }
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

bool WholeFile::lockAndCheck(int &fd, int flags)
{
    if (locked_)
        return true;
    int error = 0;
    bool made = false;
    struct stat now {};
    // Another write in place of the file ends first, and the file written is the one at the name then;
    // whether it may be written is asked again after it, and the writer's check looks at the file as that
    // write left it (or at none, where it was gone and is made anew).
    if (!lock_at_name(fd, target_, path_, flags, error, &made) || !may_write_existing(target_, error)) {
        fail(error);
        return false;
    }
    if (check_ && (::fstat(fd, &now) != 0 || !check_(made ? nullptr : &now))) {
        fail(CHECK_REFUSED);
        return false;
    }
    locked_ = true;
    return true;
}

bool WholeFile::takeLock()
{
    if (fd_ < 0 || error_ != 0) {
        if (error_ == 0)
            setErrorString(system_words(EBADF));
        return false;
    }
    if (in_place_)
        return lockAndCheck(fd_, O_CREAT);
    if (!over_in_place_ || locked_)
        return true;
    // A work file that will be written over the file in place: that write's lock, taken on the file now and
    // used by the write then. A file that does not open for writing takes none; its commit meets that. Nor
    // does one that another program removed meanwhile: the work file takes its name by the rename.
    const int fd = open_for_writing(target_, 0);
    struct stat now {};
    if (fd < 0)
        return true;
    if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) {
        ::close(fd);
        return true;
    }
    lock_fd_ = fd;
    if (lockAndCheck(lock_fd_, 0))
        return true;
    if (error_ != REMOVED_MEANWHILE)
        return false;
    error_ = 0;
    setErrorString(QString());
    return true;
}

void WholeFile::checkBeforeWriting(WriteCheck check) { check_ = std::move(check); }

// The held bytes over the file where it is (held_ after what was spilled). They first go whole into a
// copy in a folder of the user's own (the folder of the file takes none), filled under a work name and
// named as the file's kept copy only once it is whole and synced: a run killed while the copy is filled
// leaves a work file that the next write removes, never a part of the content under the name that means
// whole. Only then is the file touched; the copy stays, should the run be killed before the file is whole,
// and the next write of the file tells it rather than writing over it. The copy goes to the first kept
// folder that takes it whole (a home that is read-only or full gives way to the temporary folder); one
// that none takes leaves the file untouched.
void WholeFile::writeInPlace()
{
    int error = 0;
    if (!lockAndCheck(fd_, O_CREAT))
        return;
    // The new length is reserved before the copy is made: a full disk fails with the file as it was, and the
    // copy's marks record the file as the reservation left it, so that a run killed before a byte of the
    // file is written leaves a copy that says the file is whole.
    const qint64 length = spilled_ + held_.size();
    struct stat before {}, st {};
    if (::fstat(fd_, &before) != 0) {
        fail(errno);
        return;
    }
    if (!reserve_keeping_time(fd_, before, length, st, error)) {
        fail(error);
        return;
    }
    const FileMarks marks = file_marks(target_, fd_, st);
    QString reason;
    const int copy = keep_in_own_folder(
        st, marks,
        [this, length](int fd, int &failed) {
            struct stat empty {};
            if (::fstat(fd, &empty) != 0 || !reserve_length(fd, empty, length)) {
                failed = errno;
                return false;
            }
            return write_over(fd, spill_, spilled_, held_, failed);
        },
        kept_, error, reason);
    if (copy < 0) {
        give_back(fd_, before, length);
        fail(error);
        setErrorString(reason);
        return;
    }
    if (!write_over(fd_, copy, length, QByteArray(), error, &touched_))
        fail(error);
    ::close(copy);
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
    if (!kept_.isEmpty())
        ::unlink(kept_.constData());
    kept_.clear();
    touched_ = false;
    in_place_ = false;
    over_in_place_ = false;
    locked_ = false;
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
    lock_fd_ = -1;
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
    int error = 0;
    // A file made read-only while its new content was gathered stays as it is (asked in writeInPlace).
    if (in_place_ && error_ == 0)
        writeInPlace();
    stamp();
    if (error_ == 0 && (in_place_ || !work_.isEmpty()) && ::fsync(fd_) != 0)
        fail(errno);
    // What the destination carries, and whether it may still be written, are taken at the last moment,
    // after the sync, just before the work file takes its place.
    const Carried carried = error_ == 0 && !work_.isEmpty() ? carry_attributes(fd_, target_, error) : Carried::All;
    if (carried == Carried::Refused)
        fail(error);
    // The writer's check, as late as a replacement by the rename allows (no lock keeps out another program's
    // rename); one written over in place after all is checked again under its lock.
    if (error_ == 0 && !work_.isEmpty() && check_ && carried == Carried::All) {
        struct stat now {};
        const bool exists = ::stat(target_.constData(), &now) == 0;
        if (!check_(exists ? &now : nullptr))
            fail(CHECK_REFUSED);
    }
    // The state the write leaves, taken while the file is still this write's: written in place, before its
    // lock goes with the descriptor; replaced, the new file's before it takes the name. A program that
    // writes the file the moment it is let go thus leaves a state no writer takes for its own.
    struct stat written {};
    const bool known = error_ == 0 && ::fstat(fd_, &written) == 0;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && error_ == 0)
        fail(errno);
    if (touched_ && error_ != 0) {
        // The file was changed but is not known whole: its copy stays for the user.
        setErrorString(failed_in_place(error_, kept_));
        kept_copy_ = std::exchange(kept_, QByteArray());
    }
    if (error_ == 0 && !work_.isEmpty()) {
        error = carried == Carried::InPlace ? EPERM : std::rename(work_.constData(), target_.constData()) == 0 ? 0 : errno;
        if (error == 0)
            work_name_.clear(); // renamed: nothing to remove
        QByteArray left;
        if (error != 0 && !put_over_in_place(folder_, work_, work_name_, target_, modified_.has_value(), error, left,
                                             path_, check_, lock_fd_, &written))
            fail(error, left);
    }
    if (error_ == 0)
        reattach_descriptor(path_, target_);
    if (known && error_ == 0)
        written_ = written;
    if (!kept_copy_.isEmpty() || lock_refused(error_))
        kept_copy::set_notice(path_, errorString());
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
    for (Waiting &w : files_) {
        // What the destination carries, and whether it may still be written, are taken after the sync,
        // just before the work file takes its place.
        int failed = error;
        Carried carried = Carried::Refused;
        if (failed == 0) {
            const int fd = ::openat(folders_[w.folder].fd, w.name.constData(), O_RDONLY | O_CLOEXEC);
            carried = fd < 0 ? (failed = errno, Carried::Refused) : carry_attributes(fd, w.target, failed);
            if (fd >= 0)
                ::close(fd);
        }
        if (failed == 0)
            failed = carried == Carried::InPlace                                   ? EPERM
                     : std::rename(w.work.constData(), w.target.constData()) == 0 ? 0
                                                                                    : errno;
        if (failed == 0) {
            w.name.clear();
            continue;
        }
        QByteArray left;
        if (error == 0 && carried != Carried::Refused &&
            put_over_in_place(folders_[w.folder].fd, w.work, w.name, w.target, w.keep_time, failed, left, w.path))
            failed = 0;
        if (!w.name.isEmpty())
            ::unlinkat(folders_[w.folder].fd, w.name.constData(), 0);
        w.name.clear();
        if (failed == 0)
            continue;
        all = false;
        if (failed_)
            failed_(w.path, failure_words(failed, left));
    }
    files_.clear();
    paths_.clear();
    // The new names, once for every folder.
    for (const Folder &f : folders_)
        (void)::fsync(f.fd);
    drop();
    return all;
}

LockWait set_lock_wait(LockWait wait) { return std::exchange(lock_wait, std::move(wait)); }

QString lock_wait_words(const QString &path)
{
    return QStringLiteral("Waiting for another program to let go of %1 (at most %2 seconds)...")
        .arg(command_line::shown_path(path))
        .arg(IN_PLACE_WAIT_SECONDS);
}

bool lock_for_writing_in_place(int fd, const QString &path, QString *reason, bool *moved)
{
    int error = 0;
    bool gone = false;
    if (moved)
        *moved = false;
    if (lock_for_writing(fd, path, error) && leads_to(command_line::name_bytes(path), fd, gone, error))
        return true;
    if (error == 0 || gone) {
        // Another program put another file at the name, or removed the file, while this write waited. A
        // descriptor's name that stands for the name is made to reach the new file, which the writer opens
        // when it begins again.
        if (moved)
            *moved = true;
        error = gone ? REMOVED_MEANWHILE : REPLACED_MEANWHILE;
        if (!gone)
            reattach_descriptor(path, command_line::name_bytes(path));
    }
    if (reason)
        *reason = failure_words(error, QByteArray());
    return false;
}

bool replace_file_with(const QString &path, const QByteArray &data, QString *reason, const WriteCheck &check,
                       struct stat *written)
{
    WholeFile f(path);
    f.checkBeforeWriting(check);
    if (f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit()) {
        if (const struct stat *state = f.writtenState(); written && state)
            *written = *state;
        else if (written)
            *written = {};
        return true;
    }
    if (reason)
        *reason = f.errorString();
    return false;
}

QString replaceable_target(const QString &path, QString *reason)
{
    QByteArray target = command_line::name_bytes(path);
    int error = 0;
    QString refusal;
    struct stat st {};
    if (path.isEmpty())
        refusal = system_words(ENOENT);
    else if (!follow_links(target, error))
        refusal = failure_words(error, QByteArray());
    else if (::lstat(target.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        refusal = never_replaced(st.st_mode);
    else if (S_ISREG(st.st_mode) && !may_write_existing(target, error))
        refusal = system_words(error);
    // A target whose name Qt's file functions cannot carry (not UTF-8) is reached by the name given.
    if (refusal.isEmpty())
        return QFile::encodeName(QFile::decodeName(target)) == target ? QFile::decodeName(target) : path;
    if (reason)
        *reason = refusal;
    return QString();
}

WorkFile::~WorkFile() { discard(); }

bool WorkFile::create(const QString &target)
{
    discard();
    failure_.clear();
    const QByteArray t = command_line::name_bytes(target);
    struct stat st {};
    const bool exists = ::stat(t.constData(), &st) == 0;
    int error = 0;
    std::optional<KeptCopy> kept;
    const int fd = exists && !may_write_existing(t, error)
                       ? (errno = error, -1)
                       : make_work_file(t, exists ? &st : nullptr, work_, name_, folder_, kept);
    if (fd < 0) {
        error = errno;
        failure_ = kept ? unfinished(*kept, t) : system_words(error);
        errno = error;
        return false;
    }
    if (exists) {
        // Until it is finished the work file is shared no wider than the file it replaces.
        int ignored = 0;
        (void)carry_attributes(fd, t, ignored);
    }
    ::close(fd);
    target_ = t;
    return true;
}

bool WorkFile::putInPlace(bool sync)
{
    failure_.clear();
    if (folder_ < 0) {
        errno = EBADF;
        failure_ = system_words(EBADF);
        return false;
    }
    int error = 0;
    Carried carried = Carried::Refused;
    const int fd = ::openat(folder_, name_.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || (sync && ::fsync(fd) != 0))
        error = errno;
    // What the destination carries, and whether it may still be written, are taken after the sync, just
    // before the work file takes its place.
    if (error == 0)
        carried = carry_attributes(fd, target_, error);
    if (fd >= 0)
        ::close(fd);
    QByteArray left;
    if (error == 0 && carried == Carried::All && std::rename(work_.constData(), target_.constData()) == 0) {
        name_.clear(); // renamed: nothing to remove
    } else if (error == 0) {
        error = carried == Carried::InPlace ? EPERM : errno;
        if (put_over_in_place(folder_, work_, name_, target_, false, error, left, QFile::decodeName(target_)))
            error = 0;
    }
    if (error != 0)
        failure_ = failure_words(error, left);
    discard();
    errno = error < 0 ? -error : error; // the system's nearest code for a refusal of this writer's own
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

int open_locked_for_writing(const QString &path, int flags, QString *reason, bool *made)
{
    const QByteArray name = command_line::name_bytes(path);
    const int open_flags = flags & ~O_TRUNC;
    // Made anew only where nothing is: so this call knows a file of its own (a symbolic link that leads
    // nowhere is followed and its target made, as a plain open makes it).
    bool created = false;
    int fd = (flags & O_CREAT) ? open_for_writing(name, open_flags | O_EXCL) : -1;
    if (fd >= 0)
        created = true;
    else if (!(flags & O_CREAT) || errno == EEXIST)
        fd = open_for_writing(name, open_flags);
    int error = errno;
    struct stat st {}, now {};
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
        error = errno;
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        if (reason)
            *reason = system_words(error);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        if (made)
            *made = false;
        return fd;
    }
    // The lock, and the file at the name once it is taken: what another program put there meanwhile.
    bool anew = false;
    if (!lock_at_name(fd, name, path, open_flags, error, &anew)) {
        if (fd >= 0)
            ::close(fd);
        const QString words = failure_words(error, QByteArray());
        if (lock_refused(error))
            kept_copy::set_notice(path, words);
        if (reason)
            *reason = words;
        return -1;
    }
    if (::fstat(fd, &now) != 0) {
        error = errno;
        ::close(fd);
        if (reason)
            *reason = system_words(error);
        return -1;
    }
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino)
        created = anew;
    if ((flags & O_TRUNC) && now.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        error = errno;
        ::close(fd);
        if (reason)
            *reason = system_words(error);
        return -1;
    }
    if (made)
        *made = created;
    return fd;
}

void let_go_of_lock(int fd)
{
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    (void)::fcntl(fd, F_OFD_SETLK, &lock);
}
