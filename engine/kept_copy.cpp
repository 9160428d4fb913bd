// The kept copy of a write in place: its name and marks, its folders, and what a refusal says of it.
#include "engine/kept_copy.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/whole_file.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

namespace kept_copy {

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

// The stem of a work file's name ("<stem>.<pid>-XXXXXX.part", or a kept copy's with its longer tag) and the
// process that made it; false for a name that is no work file's.
bool parse_work_name(const QByteArray &name, QByteArray &stem, long &pid, const char *with_suffix)
{
    const qsizetype suffix = qsizetype(std::strlen(with_suffix));
    const qsizetype tag = name.size() - suffix - (std::strcmp(with_suffix, WORK_SUFFIX) == 0 ? WORK_TAG_CHARS : KEPT_TAG_CHARS);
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

namespace {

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

} // namespace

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

// The temporary folder (Qt's: TMPDIR, else /tmp, its links followed), where a write in place holds what
// memory does not and where the user's kept folders lie when the home takes no copy. A path that names no
// folder (TMPDIR naming one that is not there, which Qt gives as an empty path) is no temporary folder at
// all: nothing is made or looked for in its stead (an empty path would put the kept folders at the root of
// the file system, a folder the user never chose), and why says so.
QByteArray temp_folder(QString *why)
{
    const QByteArray path = QFile::encodeName(QDir::tempPath());
    struct stat st {};
    if (!path.isEmpty() && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return path;
    if (why) {
        const QByteArray named = qgetenv("TMPDIR");
        *why = named.isEmpty() ? QStringLiteral("/tmp is not a folder")
                               : QStringLiteral("TMPDIR names %1, which is not a folder").arg(QFile::decodeName(named));
    }
    return QByteArray();
}

namespace {

// The user's home ($HOME, else the account's), as the system gives it.
QByteArray home_path()
{
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/'))
        return home;
    const passwd *pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? QByteArray(pw->pw_dir) : QByteArray();
}

// The user's state folder in the home ($XDG_STATE_HOME, else ~/.local/state): a place only the user may
// write, whatever other users do in the temporary folder.
QByteArray state_folder()
{
    const QByteArray base = qgetenv("XDG_STATE_HOME");
    return (base.startsWith('/') ? base : home_path() + "/.local/state") + "/kolvenrast";
}

// The folder that must be there for the state folder to be made in it, which is itself never made: the
// home (or $XDG_STATE_HOME where that lies outside the home). A home that is not there (one not mounted
// yet, a HOME naming a folder that has gone) gets nothing made in its place.
QByteArray state_base()
{
    const QByteArray home = home_path(), base = qgetenv("XDG_STATE_HOME");
    return base.startsWith('/') && !base.startsWith(home + '/') ? base : home;
}

// The user's kept folder in the home.
QByteArray home_folder()
{
    return state_folder() + "/unfinished";
}

// The list of the user's fresh folders in temporary folders (see fresh_folders), beside the home's kept
// folder.
QByteArray list_folder()
{
    return state_folder() + "/unfinished-in-temp";
}

// The user's usual kept folder in the temporary folder, "kolvenrast-unfinished-<uid>"; empty, with why set,
// when there is no temporary folder.
QByteArray usual_temp_folder(QString *why = nullptr)
{
    const QByteArray temp = temp_folder(why);
    return temp.isEmpty() ? temp : temp + "/kolvenrast-unfinished-" + QByteArray::number(qulonglong(::getuid()));
}

// Why the folder at path may hold no copy of this user's although it is there (a link, no folder,
// another user's, open to others; the temporary folder lets anyone make a folder of any name), or nothing
// for one that may, or that is missing.
QString not_own(const struct stat &st)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("it is not a folder");
    if (st.st_uid != ::getuid())
        return QStringLiteral("it belongs to another user");
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("other users may enter it");
    return QString();
}

QString not_own(const QByteArray &folder)
{
    struct stat st {};
    return ::lstat(folder.constData(), &st) == 0 ? not_own(st) : QString();
}

// A kept folder opened to be looked through or written into: only a folder of this user's own that no
// one else may enter (a folder in the temporary folder could have been made by anyone). Made when missing
// and within is given: within is the folder it lies in that is never made (the home, the temporary
// folder), the folders between are made as mkdir -p makes them. -1 with why set (when given) to the
// reason.
int open_kept_folder(const QByteArray &folder, const QByteArray &within = QByteArray(), QString *why = nullptr)
{
    const auto refuse = [why](const QString &words) {
        if (why)
            *why = words;
        return -1;
    };
    if (!within.isEmpty() && folder.startsWith(within + '/')) {
        // Its missing parents below within first, so that the first one that cannot be made says why.
        for (qsizetype at = folder.indexOf('/', within.size() + 1); at > 0; at = folder.indexOf('/', at + 1)) {
            if (::mkdir(folder.left(at).constData(), 0777) == 0 || errno == EEXIST)
                continue;
            const int error = errno;
            struct stat st {};
            if (::stat(folder.left(at).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                return refuse(system_words(error));
        }
        if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
            return refuse(system_words(errno));
    }
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        const QString other = not_own(folder);
        return refuse(!other.isEmpty() ? other : system_words(error));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !not_own(st).isEmpty()) {
        const QString other = not_own(st);
        ::close(fd);
        return refuse(other.isEmpty() ? system_words(EACCES) : other);
    }
    return fd;
}

// The folders of the user's own made in the temporary folder in place of the usual one where that one is
// not the user's (see fresh_temp_folder), "kolvenrast-unfinished-<uid>-XXXXXX", found by looking through
// the whole temporary folder: a folder any user may fill with names of that kind, each of which costs a
// look at its owner.
QList<QByteArray> fresh_in_temp(const QByteArray &usual)
{
    QList<QByteArray> found;
    const QByteArray temp = usual.left(usual.lastIndexOf('/'));
    const QByteArray prefix = usual.mid(temp.size() + 1) + '-';
    DIR *d = ::opendir(temp.constData());
    if (!d)
        return found;
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        struct stat st {};
        if (name.startsWith(prefix) && ::fstatat(::dirfd(d), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            not_own(st).isEmpty())
            found.append(temp + '/' + name);
    }
    ::closedir(d);
    return found;
}

// The list of fresh folders holds two kinds of entries, each a symbolic link to what it names: a note of
// a fresh folder, named by the folder's device and inode, and a mark of a temporary folder whose fresh
// folders the list names every one of, named "looked-through-" and the temporary folder's device and inode.
constexpr char LOOKED_THROUGH[] = "looked-through-";

QByteArray identity(const struct stat &st)
{
    return QByteArray::number(qulonglong(st.st_dev)) + '-' + QByteArray::number(qulonglong(st.st_ino));
}

QByteArray mark_of(const struct stat &temp)
{
    return LOOKED_THROUGH + identity(temp);
}

// The list (or its folder's) opened as a kept folder, made when missing and make is set (never the home
// it lies in); -1 with why set (when given) when it cannot be opened.
int open_list(bool make, QString *why = nullptr)
{
    const QByteArray list = list_folder();
    int fd = open_kept_folder(list, QByteArray(), why);
    struct stat st {};
    if (fd < 0 && make && ::lstat(list.constData(), &st) != 0 && errno == ENOENT)
        fd = open_kept_folder(list, state_base(), why);
    return fd;
}

// Whether the home holds no list that a later write could read: the home is there and the list is not
// (nor may it come in without a write of the user's that looks through the temporary folder before it
// marks it). A home that is not there may come back with its list (a home mounted later), and a list that
// is there but cannot be opened (its folder open to other users for a while) may be opened again: either
// may mark the temporary folder looked through without a fresh folder made meanwhile.
bool no_list_anywhere()
{
    struct stat st {};
    const QByteArray base = state_base();
    return !base.isEmpty() && ::stat(base.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::lstat(list_folder().constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Notes in the list (open as list) that the fresh folder at path is the user's. False with errno set when
// the note cannot be made.
bool note_fresh(int list, const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    const QByteArray name = identity(st);
    if (::symlinkat(path.constData(), list, name.constData()) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    // A note of the same name names this folder already, or one that had its inode before it.
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(list, name.constData(), target, sizeof target);
    if (n >= 0 && QByteArray(target, qsizetype(n)) == path)
        return true;
    return ::unlinkat(list, name.constData(), 0) == 0 && ::symlinkat(path.constData(), list, name.constData()) == 0;
}

// The fresh folders the list (open as list) names, and whether it names every one in the temporary folder
// of state temp (when given): whether that folder's mark is there. A note whose folder has gone, or is no
// longer the folder noted (another folder at its path, one of another user's), goes, as does the mark of a
// temporary folder that has gone.
QList<QByteArray> listed(int list, const struct stat *temp, bool &complete)
{
    complete = false;
    QList<QByteArray> found;
    const int fd = ::openat(list, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            ::close(fd);
        return found;
    }
    const QByteArray mark = temp ? mark_of(*temp) : QByteArray();
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name.startsWith('.'))
            continue;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlinkat(list, name.constData(), buffer, sizeof buffer);
        if (n <= 0 || n >= ssize_t(sizeof buffer))
            continue;
        const QByteArray target(buffer, qsizetype(n));
        const bool is_mark = name.startsWith(LOOKED_THROUGH);
        struct stat st {};
        if ((is_mark ? ::stat(target.constData(), &st) : ::lstat(target.constData(), &st)) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                ::unlinkat(list, name.constData(), 0);
            continue;
        }
        if ((is_mark ? mark_of(st) : identity(st)) != name || (!is_mark && !not_own(st).isEmpty())) {
            ::unlinkat(list, name.constData(), 0);
            continue;
        }
        if (!is_mark)
            found.append(target);
        else if (name == mark)
            complete = true;
    }
    ::closedir(d);
    return found;
}

// The fresh folders of the user's own in temporary folders (see fresh_temp_folder), in the temporary
// folder whose usual kept folder is usual (empty: none) and in those the list names. The list lies in the
// home's state folder, where only the user writes whatever another user makes in a temporary folder: it
// notes each fresh folder as it is made, and marks each temporary folder that it names every fresh folder
// of. A temporary folder without its mark (met first, holding fresh folders an earlier release made and
// noted in the usual folder if anywhere, or one where a note could not be made) is looked through once,
// under the list's lock, and marked only once every fresh folder found there is noted and synced; a write
// that finds the lock taken looks for itself and marks nothing rather than wait. The list is made only by
// a write that keeps a copy (make_list): a write that only looks for one makes nothing in the home, and
// until then, as where the home has no place for the list, the temporary folder, which any user may fill
// with names, is looked through on every write.
QList<QByteArray> fresh_folders(const QByteArray &usual, bool make_list)
{
    const QByteArray temp = usual.left(usual.lastIndexOf('/'));
    struct stat temp_st {};
    const bool in_temp = !usual.isEmpty() && ::stat(temp.constData(), &temp_st) == 0;
    const int list = open_list(in_temp && make_list);
    bool complete = false;
    QList<QByteArray> found = list >= 0 ? listed(list, in_temp ? &temp_st : nullptr, complete) : QList<QByteArray>();
    if (in_temp && !complete) {
        // Another process of the user's that holds the lock is marking the folder or making a fresh folder:
        // this write looks through the folder for itself rather than wait, and marks nothing.
        const bool locked = list >= 0 && ::flock(list, LOCK_EX | LOCK_NB) == 0;
        if (locked)
            found = listed(list, &temp_st, complete); // marked meanwhile?
        if (!complete) {
            const QList<QByteArray> there = fresh_in_temp(usual);
            for (const QByteArray &fresh : there)
                if (!found.contains(fresh))
                    found.append(fresh);
            bool noted = locked;
            for (qsizetype i = 0; noted && i < there.size(); ++i)
                noted = note_fresh(list, there[i]);
            if (noted && ::fsync(list) == 0 && ::symlinkat(temp.constData(), list, mark_of(temp_st).constData()) == 0)
                (void)::fsync(list);
        }
    }
    if (list >= 0)
        ::close(list); // and with it the lock
    std::sort(found.begin(), found.end());
    return found;
}

// The folders where a file written in a folder that takes no work file may keep the whole copy of its new
// content while it is written over the file, in the order they are tried: a folder of the user's own in
// the home, then, for a home that is read-only or full, one of the user's own in the temporary folder
// (which already holds the bytes a long write spills): the usual one, then the fresh ones of the user's
// own made in its stead where another user made a folder of that name first (or a link). Every one is
// looked through for copies: a fresh folder keeps its copies after the other user's folder has gone.
// make_list: for a write that keeps a copy (see fresh_folders).
QList<QByteArray> kept_folders(const QByteArray &usual, bool make_list)
{
    QList<QByteArray> folders{home_folder()};
    if (!usual.isEmpty())
        folders.append(usual);
    return folders + fresh_folders(usual, make_list);
}

// A new folder of the user's own in the temporary folder, in place of the usual one that another user
// took: its path, or empty with errno and why set. It is noted in the list before it may hold a copy;
// where the note cannot be made, the temporary folder's mark goes first, so that the next writes look
// through it again (under the list's lock, so that no process of the user's marks the folder from a look
// that missed the new one), and where neither, the folder goes unused: a copy in it could be found by no
// write. Where the list cannot be opened at all, it is used only when the home holds no list (see
// no_list_anywhere): then no mark stops the next write from looking through the temporary folder. A list
// that cannot be opened now (or a home that is not there) may hold the mark when it comes back, and then
// no folder is made.
QByteArray fresh_temp_folder(const QByteArray &usual, QString &why)
{
    QString closed;
    const int list = open_list(true, &closed);
    const int list_error = errno;
    const auto unnoted = [&why](const QString &reason) {
        why = QStringLiteral("its note cannot be kept in %1: %2").arg(QFile::decodeName(list_folder()), reason);
    };
    if (list < 0 && !no_list_anywhere()) {
        unnoted(closed.isEmpty() ? system_words(list_error) : closed);
        errno = list_error != 0 ? list_error : EACCES;
        return QByteArray();
    }
    const bool locked = list >= 0 && ::flock(list, LOCK_EX | LOCK_NB) == 0;
    QByteArray path = usual + "-XXXXXX";
    int error = 0;
    if (!::mkdtemp(path.data())) {
        error = errno;
        why = system_words(error);
        path.clear();
    } else if (list >= 0 && !note_fresh(list, path)) {
        error = errno;
        struct stat temp {};
        if (locked && ::stat(usual.left(usual.lastIndexOf('/')).constData(), &temp) == 0 &&
            (::unlinkat(list, mark_of(temp).constData(), 0) == 0 || errno == ENOENT)) {
            (void)::fsync(list);
            error = 0;
        } else {
            unnoted(system_words(error));
            ::rmdir(path.constData());
            path.clear();
        }
    }
    if (list >= 0)
        ::close(list);
    errno = error;
    return path;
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

// Tells the user what a write did on its own: in the print window of the running script when it is written
// from the main thread, where the user looks when no script runs (the workbench's print window), else on
// the standard error stream.
void tell(const QString &text)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        std::fputs(text.toLocal8Bit().constData(), stderr);
    else if (tcle)
        tcle->Print(text);
    else
        platform::current().notice(text);
}

// A kept copy of the file at target that the file's last save has left behind (a save since the
// interrupted write, of another length): it is not the file's content, and nothing would ever offer it.
// It is removed, and the user told once where it was: false, the copy not the file's.
bool outdated(const QByteArray &path, const QByteArray &target)
{
    if (::unlink(path.constData()) != 0)
        return false;
    tell(QStringLiteral("%1 has been saved since an earlier write of it was interrupted: that write's copy, %2, is "
                        "not the file's content and has been removed\n")
             .arg(QFile::decodeName(target), QFile::decodeName(path)));
    return false;
}

// Whether the kept copy name in folder belongs to the file at target (whose marks are now, state st):
// made by an interrupted write of this very file that nothing has undone since. A copy whose content the
// file now holds (the user copied it over the file, or the write was killed just before it removed its
// copy) has done its work and is removed. A copy of a file saved since (a length that write never leaves:
// neither its earlier length nor a start of the copy) is older than the file's last save: it is removed,
// and the user told (see outdated). A copy of a file that has since been replaced or removed (another file
// at the name, whatever its inode) is not this file's, and stays for the user untold.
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
        return outdated(path, target);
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
    for (const QByteArray &folder : kept_folders(usual_temp_folder(), false)) {
        const int fd = open_kept_folder(folder);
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

// A path as one word of a shell's command line, whatever it holds: in single quotes, a quote inside
// written '\'' (the shell takes nothing inside single quotes as anything but text), so that a line
// pasted as it stands does what it says and nothing else.
QString quoted_for_shell(const QString &path)
{
    QString quoted = path;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

// Why a file is not written while an interrupted in-place write's whole copy of it is kept, saying only
// what is known: whether the file is still as it was when that write began, and when that was (the time
// the copy took its name). The way to give the file the copy's content is a copy over it, which keeps
// the file's owner and permissions and works in every folder where a file is written in place (a move is
// refused in a folder of the sticky kind, and would give the file the copy's owner); the next write finds
// the content in place and the copy gone. The "--" keeps cp from taking a relative name that begins with
// "-" ("-tsub") as its options.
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
           QStringLiteral(" (to give the file that content, copy it over the file: cp -- %1 %2; else remove %3; then "
                          "write again)")
               .arg(quoted_for_shell(c), quoted_for_shell(f), c);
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

int keep_in_own_folder(const struct stat &st, const FileMarks &marks, const std::function<bool(int copy, int &error)> &fill,
                       QByteArray &path, int &error, QString &reason)
{
    QStringList refused;
    int first_error = 0;
    // One kept folder tried: the copy's descriptor, or -1 with its reason among those refused.
    const auto keep_in = [&](const QByteArray &folder) {
        int copy = -1;
        error = 0;
        QString why;
        // Made where it is missing: the home's below the home, one in the temporary folder in it.
        const int dir = open_kept_folder(folder, folder == home_folder() ? state_base() : folder.left(folder.lastIndexOf('/')), &why);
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
            if (!fill(copy, error) || ::fsync(copy) != 0 || ::renameat(dir, work.constData(), dir, kept.constData()) != 0) {
                error = error != 0 ? error : errno;
                ::close(copy);
                copy = -1;
                ::unlinkat(dir, work.constData(), 0);
            } else {
                (void)::fsync(dir); // the name, before the file is touched
                path = folder + '/' + kept;
            }
        }
        if (dir >= 0)
            ::close(dir);
        if (copy < 0) {
            if (first_error == 0)
                first_error = error != 0 ? error : EACCES;
            refused << QStringLiteral("%1: %2").arg(QFile::decodeName(folder), why.isEmpty() ? system_words(error) : why);
        }
        return copy;
    };
    QString no_temp;
    const QByteArray usual = usual_temp_folder(&no_temp);
    const QList<QByteArray> folders = kept_folders(usual, true);
    for (const QByteArray &folder : folders)
        if (const int copy = keep_in(folder); copy >= 0)
            return copy;
    const auto fresh_here = [&usual](const QByteArray &folder) { return folder.startsWith(usual + '-'); };
    if (usual.isEmpty()) {
        first_error = first_error != 0 ? first_error : ENOENT;
        refused << QStringLiteral("a temporary folder: there is none (%1)").arg(no_temp);
    } else if (std::none_of(folders.begin(), folders.end(), fresh_here) && !not_own(usual).isEmpty()) {
        // The usual folder in the temporary folder is another user's (or a link) and no folder of the user's
        // own was made in its stead yet: one is made now, so that nobody can stop the write by taking the name.
        QString why;
        const QByteArray fresh = fresh_temp_folder(usual, why);
        if (fresh.isEmpty()) {
            first_error = first_error != 0 ? first_error : errno;
            refused << QStringLiteral("%1: %2").arg(QFile::decodeName(usual + "-XXXXXX"), why);
        } else if (const int copy = keep_in(fresh); copy >= 0) {
            return copy;
        } else {
            ::rmdir(fresh.constData());
        }
    }
    error = first_error != 0 ? first_error : EIO;
    reason = QStringLiteral("no copy of the new content can be kept in %1").arg(refused.join(QStringLiteral(", nor in ")));
    return -1;
}

// Why a write that was changing its file in place failed: the system's words, and where the whole new
// content is kept.
QString failed_in_place(int error, const QByteArray &copy)
{
    return system_words(error) + QStringLiteral("; the file may be left cut, and the whole content of this write is kept in ") +
           QFile::decodeName(copy);
}

namespace {

// The last failure that met or left a kept copy (see take_kept_copy_notice).
struct KeptCopyNotice {
    QString path, words;
};
thread_local KeptCopyNotice kept_copy_notice;

} // namespace

void set_notice(const QString &path, const QString &words)
{
    kept_copy_notice = {path, words};
}

} // namespace kept_copy

QString take_kept_copy_notice(const QString &path)
{
    kept_copy::KeptCopyNotice taken = std::exchange(kept_copy::kept_copy_notice, kept_copy::KeptCopyNotice{});
    return taken.path == path ? taken.words : QString();
}
