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
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The stale work files a batch found in each folder it writes into, by the stem of their names.
using StaleWorkFiles = QHash<QByteArray, QHash<QByteArray, QList<QByteArray>>>;

// Work files are named "<destination>.<process id>-<six characters>.part": the process id tells a work
// file of a program that is still writing from one that a killed run left behind.
constexpr char WORK_SUFFIX[] = ".part";
// A work file that is being written over its destination in place takes this suffix instead (same
// length), once it is whole and synced: until the destination is whole it is the one whole copy of the
// new content, which a killed run leaves for the user rather than for the next write to remove. Its tag
// then also carries two marks of the file it was made for (see FileMarks), so that it is told only for
// that file.
constexpr char KEPT_SUFFIX[] = ".kept";
// The access ACL of a file, as the system keeps it (carried over as it is, with no library).
constexpr char ACL_ACCESS[] = "system.posix_acl_access";
constexpr qsizetype WORK_TAG_CHARS = 6;
// The marks of a kept copy: eight hexadecimal digits each, then the file's length before the write
// (sixteen).
constexpr qsizetype MARK_CHARS = 8;
constexpr qsizetype LENGTH_CHARS = 16;
constexpr qsizetype KEPT_TAG_CHARS = WORK_TAG_CHARS + 2 * MARK_CHARS + LENGTH_CHARS;
// The longest tail a work name or a kept copy's name adds to its stem: ".", a process id of up to ten
// digits, "-", the tag and the suffix. Reserved whatever this process's id, so that every process cuts a
// long destination name to the same stem and finds the others' leftovers.
constexpr qsizetype WORK_TAIL_MAX = 1 + 10 + 1 + KEPT_TAG_CHARS + qsizetype(sizeof WORK_SUFFIX - 1);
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

// The stem of a work file's name ("<stem>.<pid>-XXXXXX.part", or a kept copy's with its longer tag) and the
// process that made it; false for a name that is no work file's.
bool parse_work_name(const QByteArray &name, QByteArray &stem, long &pid, const char *with_suffix = WORK_SUFFIX)
{
    const qsizetype suffix = qsizetype(std::strlen(with_suffix));
    const qsizetype tag = name.size() - suffix - (with_suffix == WORK_SUFFIX ? WORK_TAG_CHARS : KEPT_TAG_CHARS);
    if (!name.endsWith(with_suffix) || tag < 4 || name[tag - 1] != '-')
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

// Whether the process of that id is gone, asked once per id in one reading of a folder.
bool process_gone(QHash<long, bool> &gone, long pid)
{
    auto known = gone.constFind(pid);
    if (known == gone.constEnd())
        known = gone.insert(pid, ::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
    return *known;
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

// Six characters of a new work name.
QByteArray random_tag()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 pick{std::random_device{}()};
    QByteArray tag;
    for (qsizetype i = 0; i < WORK_TAG_CHARS; ++i)
        tag += letters[pick() % (sizeof letters - 1)];
    return tag;
}

// What tells one file from another and one state of a file from the next, as eight hexadecimal digits
// each, and the file's length. The file is its path (its folder's symbolic links followed), device, inode
// and, where the file system keeps one, its time of birth: a new file that got a removed file's inode is
// another file, as is another name of the same inode. Its state is its size and its times of last
// modification and change, which any write of it moves on.
struct FileMarks {
    QByteArray file, state;
    qint64 length = 0;
};

QByteArray mark(const QByteArray &bytes)
{
    // FNV-1a: the marks only tell files apart, they keep nothing secret.
    quint64 h = 14695981039346656037ULL;
    for (const char c : bytes) {
        h ^= uchar(c);
        h *= 1099511628211ULL;
    }
    return QByteArray::number(quint32(h ^ (h >> 32)), 16).rightJustified(MARK_CHARS, '0');
}

// The marks of the regular file at target, open as fd (or -1: reached by its name), whose state is st.
FileMarks file_marks(const QByteArray &target, int fd, const struct stat &st)
{
    QByteArray folder, name;
    split_path(target, folder, name);
    char resolved[PATH_MAX];
    QByteArray place = ::realpath(folder.constData(), resolved) ? QByteArray(resolved) : folder;
    place += '/' + name;
    struct statx sx {};
    const bool born = (fd >= 0 ? ::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx)
                               : ::statx(AT_FDCWD, target.constData(), 0, STATX_BTIME, &sx)) == 0 &&
                      (sx.stx_mask & STATX_BTIME);
    const auto n = [](auto v) { return QByteArray::number(qulonglong(v)) + ' '; };
    const QByteArray file = place + '\0' + n(st.st_dev) + n(st.st_ino) +
                            (born ? n(sx.stx_btime.tv_sec) + n(sx.stx_btime.tv_nsec) : QByteArray());
    const QByteArray state = n(st.st_size) + n(st.st_mtim.tv_sec) + n(st.st_mtim.tv_nsec) + n(st.st_ctim.tv_sec) +
                             n(st.st_ctim.tv_nsec);
    return {mark(file), mark(state), qint64(st.st_size)};
}

// The name a whole copy takes once it is filled and synced: the work name (a ".part" one) with the marks
// of the file it is written over, as they were before it was touched, in its tag and the kept suffix.
QByteArray kept_name(const QByteArray &work_name, const FileMarks &marks)
{
    return work_name.chopped(qsizetype(sizeof WORK_SUFFIX - 1)) + marks.file + marks.state +
           QByteArray::number(marks.length, 16).rightJustified(LENGTH_CHARS, '0') + KEPT_SUFFIX;
}

// The folders where a file written in a folder that takes no work file may keep the whole copy of its new
// content while it is written over the file, in the order they are tried: a folder of the user's own
// ($XDG_STATE_HOME, else ~/.local/state), then, for a home that is read-only or full, one of the user's
// own in the temporary folder (which already holds the bytes a long write spills). Every one is looked
// through for copies.
QList<QByteArray> kept_folders()
{
    QByteArray base = qgetenv("XDG_STATE_HOME");
    if (!base.startsWith('/')) {
        base = qgetenv("HOME");
        if (!base.startsWith('/')) {
            const passwd *pw = ::getpwuid(::getuid());
            base = pw && pw->pw_dir ? QByteArray(pw->pw_dir) : QByteArray();
        }
        base += "/.local/state";
    }
    return {base + "/kolvenrast/unfinished",
            QFile::encodeName(QDir::tempPath()) + "/kolvenrast-unfinished-" + QByteArray::number(qulonglong(::getuid()))};
}

// A kept folder opened to be looked through or written into: only a folder of this user's own that no
// one else may enter (a folder in the temporary folder could have been made by anyone); made when missing
// and make is set. -1 with errno set.
int open_kept_folder(const QByteArray &folder, bool make)
{
    if (make) {
        const qsizetype cut = folder.lastIndexOf('/');
        if (!QDir().mkpath(QFile::decodeName(folder.left(cut))) ||
            (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST))
            return -1;
    }
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// The name a copy in a kept folder starts with for the file of that device and inode (the file written
// in place keeps both; the marks in the tag tell the rest): "<device>-<inode>".
QByteArray kept_stem(const struct stat &st)
{
    return QByteArray::number(qulonglong(st.st_dev)) + '-' + QByteArray::number(qulonglong(st.st_ino));
}

// How many of the first bytes of the files at a and b are the same, up to limit (-1 when one cannot be
// read).
qint64 common_start(const QByteArray &a, const QByteArray &b, qint64 limit)
{
    QFile fa(QFile::decodeName(a)), fb(QFile::decodeName(b));
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return -1;
    qint64 same = 0;
    while (same < limit) {
        const QByteArray x = fa.read(std::min<qint64>(COPY_BLOCK, limit - same));
        const QByteArray y = fb.read(x.size());
        qsizetype i = 0;
        while (i < x.size() && i < y.size() && x[i] == y[i])
            ++i;
        same += i;
        if (x.isEmpty() || i < x.size())
            break;
    }
    return same;
}

// An interrupted in-place write's whole copy of the file being written, and what is known of the file
// since that write began.
struct KeptCopy {
    enum Known {
        Untouched, // as it was before: its earlier content, whole
        Cut,       // longer than before by the start of the copy: the write's first bytes, cut
        Changed,   // of its earlier length, changed: by the write (cut or mixed) or by a later save
    };
    QByteArray path;
    Known known = Changed;
    qint64 held = 0, whole = 0; // the file's length now and the copy's
};

// Whether the kept copy name in folder belongs to the file at target (whose marks are now, state st):
// made by an interrupted write of this very file that nothing has undone since. A copy whose content the
// file now holds (the user copied it over the file, or the write was killed just before it removed its
// copy) has done its work and is removed. A copy of a file that has since been replaced or removed
// (another file at the name, whatever its inode), or of a file saved since (a length that write never
// leaves: neither its earlier length nor a start of the copy), is older than the file's last save: it is
// not the file's content, and stays for the user untold.
bool belongs(const QByteArray &folder, const QByteArray &name, const QByteArray &target, const FileMarks &now,
             const struct stat &st, KeptCopy &found)
{
    const qsizetype marks = name.size() - qsizetype(sizeof KEPT_SUFFIX - 1) - 2 * MARK_CHARS - LENGTH_CHARS;
    if (name.mid(marks, MARK_CHARS) != now.file)
        return false;
    bool number = false;
    const qint64 before = name.mid(marks + 2 * MARK_CHARS, LENGTH_CHARS).toLongLong(&number, 16);
    const QByteArray path = folder + '/' + name;
    struct stat copy {};
    if (!number || ::stat(path.constData(), &copy) != 0)
        return false;
    const qint64 held = qint64(st.st_size), whole = qint64(copy.st_size);
    if (held == whole && common_start(path, target, whole) == whole) {
        ::unlink(path.constData());
        return false;
    }
    KeptCopy::Known known = KeptCopy::Changed;
    if (name.mid(marks + MARK_CHARS, MARK_CHARS) == now.state)
        known = KeptCopy::Untouched;
    else if (held > before && held <= whole && common_start(path, target, held) == held)
        known = KeptCopy::Cut;
    else if (held != before)
        return false;
    found = {path, known, held, whole};
    return true;
}

// The whole copy an interrupted in-place write of the file at target (whose state is st) left in the
// user's kept folders (by a process no longer running, or by this one), if any. Work files of copies a
// killed run never finished filling are removed on the way.
std::optional<KeptCopy> kept_elsewhere(const QByteArray &target, const struct stat &st)
{
    const QByteArray stem = kept_stem(st);
    std::optional<FileMarks> marks;
    const uid_t me = ::getuid();
    const long self = long(::getpid());
    for (const QByteArray &folder : kept_folders()) {
        const int fd = open_kept_folder(folder, false);
        DIR *d = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!d) {
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        QHash<long, bool> gone;
        std::optional<KeptCopy> found;
        while (const dirent *e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            QByteArray of;
            long pid = 0;
            const bool work = parse_work_name(name, of, pid);
            if ((!work && !parse_work_name(name, of, pid, KEPT_SUFFIX)) || (pid == self ? work : !process_gone(gone, pid)))
                continue;
            struct stat at {};
            if (::fstatat(fd, name.constData(), &at, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(at.st_mode) || at.st_uid != me)
                continue;
            if (work) {
                ::unlinkat(fd, name.constData(), 0); // never whole: nothing of it is the user's
                continue;
            }
            if (of != stem || found)
                continue;
            if (!marks)
                marks = file_marks(target, -1, st);
            KeptCopy copy;
            if (belongs(folder, name, target, *marks, st, copy))
                found = copy;
        }
        ::closedir(d);
        if (found)
            return found;
    }
    return std::nullopt;
}

// Why a file is not written while an interrupted in-place write's whole copy of it is kept, saying only
// what is known: whether the file is still as it was when that write began, and when that was (the time
// the copy took its name). The way to give the file the copy's content is a copy over it, which keeps
// the file's owner and permissions and works in every folder where a file is written in place (a move is
// refused in a folder of the sticky kind, and would give the file the copy's owner); the next write finds
// the content in place and the copy gone.
QString unfinished(const KeptCopy &copy, const QByteArray &target)
{
    struct stat st {};
    const QString began = ::stat(copy.path.constData(), &st) == 0
                              ? QDateTime::fromSecsSinceEpoch(qint64(st.st_ctim.tv_sec)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                              : QStringLiteral("?");
    const QString c = QFile::decodeName(copy.path), f = QFile::decodeName(target);
    QString what;
    switch (copy.known) {
    case KeptCopy::Untouched:
        what = QStringLiteral("an earlier write of it, begun %1, was interrupted before it changed the file, which "
                              "holds its earlier content whole; the new content of that write is kept in %2");
        break;
    case KeptCopy::Cut:
        what = QStringLiteral("an earlier write of it, begun %1, was interrupted and left it cut: it holds the first "
                              "%3 of the %4 bytes of that write, whose whole content is kept in %2")
                   .replace(QStringLiteral("%3"), QString::number(copy.held))
                   .replace(QStringLiteral("%4"), QString::number(copy.whole));
        break;
    case KeptCopy::Changed:
        what = QStringLiteral("an earlier write of it, begun %1, was interrupted, and the file has been changed since "
                              "that write began (by it, which may have left the file cut or mixed, or by a later save "
                              "of the same length); the whole content of that write is kept in %2");
        break;
    }
    return what.arg(began, c) +
           QStringLiteral(" (to give the file that content, copy it over the file: cp %1 %2; else remove %1; then "
                          "write again)")
               .arg(c, f);
}

// The whole copy an interrupted in-place write left of the existing file at target (whose state is st):
// among the leftovers beside it, or in the user's kept folders; nothing when there is none.
std::optional<KeptCopy> kept_copy_of(const QByteArray &folder, const QList<QByteArray> &leftovers, const QByteArray &target,
                                     const struct stat &st)
{
    std::optional<FileMarks> marks;
    for (const QByteArray &name : leftovers) {
        if (!name.endsWith(KEPT_SUFFIX))
            continue;
        if (!marks)
            marks = file_marks(target, -1, st);
        KeptCopy copy;
        if (belongs(folder, name, target, *marks, st, copy))
            return copy;
    }
    return kept_elsewhere(target, st);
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
// it is written from the start, and the rest of a longer old file is cut off. False with error set;
// touched (when given) tells whether the failure came after the file was changed.
bool write_over(int dest, int source, qint64 from_source, const QByteArray &tail, int &error, bool *touched = nullptr)
{
    const qint64 length = from_source + tail.size();
    struct stat st {};
    if (::fstat(dest, &st) != 0 || !reserve_length(dest, st, length)) {
        error = errno;
        return false;
    }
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
// file is whole and synced by then (the callers sync before they carry the attributes).
bool put_over_in_place(int folder, const QByteArray &work, QByteArray &name, const QByteArray &target, bool keep_time,
                       int &error, QByteArray &left)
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
        bool touched = false;
        // The copy's name tells whose it is and what the file was before it was touched; the name is made
        // durable before the file is.
        const QByteArray kept = kept_name(name, file_marks(target, dest, to));
        ok = ::renameat(folder, name.constData(), folder, kept.constData()) == 0 || (failed = errno, false);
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

// Why a write that was changing its file in place failed: the system's words, and where the whole new
// content is kept.
QString failed_in_place(int error, const QByteArray &copy)
{
    return system_words(error) + QStringLiteral("; the file may be left cut, and the whole content of this write is kept in ") +
           QFile::decodeName(copy);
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

// The last failure that met or left a kept copy (see take_kept_copy_notice).
struct KeptCopyNotice {
    QString path, words;
};
thread_local KeptCopyNotice kept_copy_notice;

} // namespace

QString take_kept_copy_notice(const QString &path)
{
    KeptCopyNotice taken = std::exchange(kept_copy_notice, KeptCopyNotice{});
    return taken.path == path ? taken.words : QString();
}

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
    setErrorString(kept.isEmpty() ? system_words(error_) : failed_in_place(error_, kept));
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
    kept_copy_notice = KeptCopyNotice{};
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
            // Until it is finished the work file is shared no wider than the file it replaces.
            int ignored = 0;
            (void)carry_attributes(fd_, target_, ignored);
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
            kept_copy_notice = {path_, errorString()};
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
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        fail(errno);
        return;
    }
    const FileMarks marks = file_marks(target_, fd_, st);
    const qint64 length = spilled_ + held_.size();
    int copy = -1;
    int first_error = 0;
    QByteArray first_folder;
    for (const QByteArray &folder : kept_folders()) {
        int error = 0;
        const int dir = open_kept_folder(folder, true);
        if (dir < 0)
            error = errno;
        QByteArray work;
        const QByteArray start = kept_stem(st) + '.' + QByteArray::number(qint64(::getpid())) + '-';
        for (int attempt = 0; dir >= 0 && attempt < 100 && copy < 0; ++attempt) {
            work = start + random_tag() + WORK_SUFFIX;
            copy = ::openat(dir, work.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            error = copy < 0 ? errno : 0;
            if (error != EEXIST)
                break;
        }
        if (copy >= 0) {
            const QByteArray kept = kept_name(work, marks);
            if (!write_over(copy, spill_, spilled_, held_, error) || ::fsync(copy) != 0 ||
                ::renameat(dir, work.constData(), dir, kept.constData()) != 0) {
                error = error != 0 ? error : errno;
                ::close(copy);
                copy = -1;
                ::unlinkat(dir, work.constData(), 0);
            } else {
                (void)::fsync(dir); // the name, before the file is touched
                kept_ = folder + '/' + kept;
            }
        }
        if (dir >= 0)
            ::close(dir);
        if (copy >= 0)
            break;
        if (first_error == 0) {
            first_error = error != 0 ? error : EIO;
            first_folder = folder;
        }
    }
    if (copy < 0) {
        fail(first_error);
        setErrorString(QStringLiteral("no copy of the new content can be kept in %1: %2")
                           .arg(QFile::decodeName(first_folder), system_words(first_error)));
        return;
    }
    int error = 0;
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
    if (error_ == 0 && in_place_ && !may_write_existing(target_, error))
        fail(error); // made read-only while its new content was gathered: it stays as it is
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
        if (error == 0 || put_over_in_place(folder_, work_, work_name_, target_, modified_.has_value(), error, left))
            reattach_descriptor(path_, target_);
        else
            fail(error, left);
    }
    if (!kept_copy_.isEmpty())
        kept_copy_notice = {path_, errorString()};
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
            put_over_in_place(folders_[w.folder].fd, w.work, w.name, w.target, w.keep_time, failed, left))
            failed = 0;
        if (!w.name.isEmpty())
            ::unlinkat(folders_[w.folder].fd, w.name.constData(), 0);
        w.name.clear();
        if (failed == 0)
            continue;
        all = false;
        if (failed_)
            failed_(w.path, left.isEmpty() ? system_words(failed) : failed_in_place(failed, left));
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
    failure_.clear();
    const QByteArray t = QFile::encodeName(target);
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
        if (put_over_in_place(folder_, work_, name_, target_, false, error, left))
            error = 0;
    }
    if (error != 0)
        failure_ = left.isEmpty() ? system_words(error) : failed_in_place(error, left);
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
