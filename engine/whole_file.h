// The one way a file is replaced: the new bytes go to a work file beside the destination, every write's
// count is checked, the data is synced, and only then does the work file take the destination's name.
// Any failure removes the work file and leaves the old file as it was. Library commits are not trusted on
// their own word: a buffered save file can report success after its flush hit a full disk and then rename
// a cut file over the old one. Every writer that replaces a whole file (statements, tools, the editor)
// goes through here.
//
// A file that exists is replaced only when this user may write it, asked as an open for writing would ask
// (the file's own permissions, with the effective ids): a file its owner protected, or another user's
// file in a folder this user may write, is refused and stays as it was, although the folder would let
// the rename take it over. Whether it may, and what it carries, are asked again as it is replaced: a file
// made read-only while it was written is refused then and kept.
//
// A save never changes who may read or write a file: the replacement gets the owner, group, permissions,
// access ACL and extended attributes (those a user sets, user.*, and any other this user may give) the old
// file has at that moment. Where it cannot (another user's file this user may write, through its group or
// an ACL; an attribute the work file does not take), the file is written in place instead, and keeps all
// of them. Until then the work file is shared no wider than the file: it gets the file's group where it
// cannot get its owner, and where it cannot get the group either it is the writer's alone (its
// permissions cut to the owner's part).
//
// One exception keeps a file the user may write from being refused: a regular file that opens for writing
// in a folder that takes no work file (a file of the user's own in a folder of another user) is written in
// place. The new bytes are then held until commit(), the file's new length is reserved on the disk first,
// so that a full disk fails before one old byte is touched (the file keeping its modification time where
// the user may set it), and every write is checked. In place, a reader may see the file half old and half
// new while it is written, and every name of the file gets the new content.
//
// Two writes in place of one file never mix: each holds an exclusive lock of the whole file (an open file
// description lock, which keeps out another thread of the same program too) from before its first change
// of the file until the file is whole and synced. A second write waits for the first to end, up to 20
// seconds, and is then refused with the reason, the file as the first write left it. So the file is always
// one write's whole content. Writes that replace the file by the rename take no lock. A program that reads
// the file under a reader's lock of it (a record lock, as some programs take while they read) keeps a
// write in place waiting alike; the reason then names the reader's lock and says that closing the file
// in that program lets it go. The program that held the file may have put a new file at its name by a
// rename meanwhile, or removed it: after the wait the name must still lead to the file locked, and where it
// does not, the write lets go and begins again with what is at the name (that file locked, looked at and
// written; a file that is gone made anew where the folder takes a new file, else refused with the reason),
// never writing into a file that is gone with its name. How the wait spends its pauses is the caller's
// (see set_lock_wait). A writer
// that must look at the file before it writes over it (whether another program changed it) looks under
// this lock, after the wait (see WriteCheck), so that no write comes between its look and its write.
//
// An in-place write is never lost: before the file is touched, the whole new content lies synced in a
// copy, filled under a work name and named "<...>.kept" only once it is whole: the work file beside it,
// or, where the folder takes none, a copy in the first of the user's folders that takes it
// (~/.local/state/kolvenrast/unfinished, else "kolvenrast-unfinished-<uid>" in the temporary folder, or,
// where another user made a folder of that name first, a fresh one of the user's own beside it; a write
// that no folder takes is refused naming each folder's reason). The
// copy goes only once the file is whole and synced. A write that fails after the file was touched tells
// where the copy is; a run killed meanwhile leaves it, and the next write of that file (by any program of
// this family) is refused with a reason that names the copy, says whether the file is still as it was
// when that write began, and how to give the file the copy's content (a copy over it, which the next
// write recognises: the copy then goes and the write goes on; the line it gives quotes each path for the
// shell). A copy belongs to the file it was made for (its path, device, inode and time of birth, and its
// state when the write began, in the copy's name): a file replaced since (another file at the name, even
// one that got the same inode) is written as any other, and the copy is left to the user untold; a copy of
// the file that a later save left behind (the file's length is neither its earlier one nor a start of the
// copy) is no longer the file's content: the next write tells so once (in the print window) and removes
// it. The kept copy's own code is in kept_copy.h.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

class WholeFileBatch;

// A writer's look at the file it is about to change, under the file's lock, after any wait for another
// program's lock and just before the first change: now is the file's state then (nullptr: there is no
// file at the name). False refuses the write, the file untouched and the lock given up: a writer that
// must not write over what another program wrote since it read the file ("check, then write") says so
// here, so that nothing can come between the check and the write.
using WriteCheck = std::function<bool(const struct stat *now)>;

// A write device for one destination. open() makes the work file (after removing stale work files this
// program left beside the same destination in an earlier run that was killed), write() passes every byte
// straight to the system and remembers the first failure, commit() syncs and renames.
//
// What the destination is decides how it is written, never how many names it has (a count that another
// program's rename changes while it is read):
// - missing, or a regular file: replaced by the rename, so a reader sees the old whole file or the new
//   whole file. A file with more names (a hard link) keeps its old content under its other names: the
//   name written gets the new file, and until it is whole every name has the old one.
// - a symbolic link: its target is written by the same rule (the work file beside the target, renamed
//   over it); the link stays as it is. A descriptor's name (/proc/self/fd/N, opened O_PATH) then stands
//   for the new file.
// - a character or block device or a pipe: written in place, never replaced, and opened without waiting
//   (a pipe no program reads fails at once with "no program is reading the pipe").
// - a regular file in a folder that refuses the work file ("Permission denied") but that itself opens for
//   writing: written in place as the head of this file says. So is one whose folder takes the work file
//   but refuses the rename (another user's file that everyone may write, in a folder of the sticky kind
//   as the temporary folder is), or whose owner the work file cannot take: the finished work file is then
//   written over it and removed.
// The work file is removed through a descriptor of its folder, taken when it was made, so that a folder
// renamed while its file is written loses the work file all the same. Destroying an uncommitted writer
// abandons its work.
class WholeFile : public QIODevice {
    Q_DISABLE_COPY_MOVE(WholeFile)
public:
    explicit WholeFile(const QString &path);
    // A writer whose file is handed over to batch rather than committed on its own.
    WholeFile(const QString &path, WholeFileBatch &batch);
    ~WholeFile() override;

    // Only WriteOnly is meaningful; anything else is refused.
    bool open(OpenMode mode = QIODevice::WriteOnly) override;
    // Puts the written file in place; false (the old file kept, errorString() the system's words) when
    // any write, the sync or the rename failed.
    bool commit();
    // Drops the work file; the destination stays as it was.
    void cancelWriting();
    void close() override { cancelWriting(); }
    bool isSequential() const override { return true; }

    // The check the write makes before its first change of the file (see WriteCheck): a write in place
    // makes it under its lock; a replacement by the rename, which no lock keeps out, just before the rename.
    void checkBeforeWriting(WriteCheck check);
    // Takes now, before anything is put in place, what the write waits for: a write in place its file's lock
    // (waiting for another program's as commit() would) and the check, held until it is committed or
    // cancelled. A replacement by the rename takes no lock and is checked as it is put in place. False, the
    // writer failed (errorString() the reason; its commit then refuses), when the lock or the check refused.
    // Writers of files that belong together take every lock first, so that none is put in place while
    // another is refused.
    bool takeLock();

    QString fileName() const { return path_; }
    // After a failed open() or commit(): the whole copy of new content that the failure met or left (an
    // interrupted in-place write's, named in errorString()), else empty. A writer that tells no reason of
    // its own tells this one, so that the user learns where the content is.
    const QByteArray &keptCopy() const { return kept_copy_; }
    // Whether a write failed since open().
    bool failed() const { return error_ != 0; }
    // After a commit() that put the file in place: the state it left the file in, taken while the file was
    // still this write's (under its lock, or the new file's before it took the name), so that a writer that
    // remembers it (to see later whether another program changed the file) never takes a change made the
    // moment the write let go for its own. nullptr otherwise.
    const struct stat *writtenState() const { return written_ ? &*written_ : nullptr; }
    // The modification time the written file gets (an archive entry's date) instead of the time of the
    // writing; an invalid time changes nothing.
    void setModificationTime(const QDateTime &when);

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override;

private:
    friend class WholeFileBatch;

    // The first failure is the one told; kept names the whole copy of the new content a failure left
    // when the file was already being written over in place.
    void fail(int error, const QByteArray &kept = QByteArray());
    bool openInPlace();
    // The lock of a write in place on fd (the file, or the file opened for the lock alone; after the wait
    // the file then at the name, which flags with O_CREAT makes anew where it is gone) and the check.
    bool lockAndCheck(int &fd, int flags);
    bool holdForLater(const char *data, qint64 len);
    void writeInPlace();
    void stamp();
    void release();

    QString path_;
    QByteArray target_;    // the file replaced: path_ with its symbolic links followed
    QByteArray work_;      // the work file's path; empty when writing in place
    QByteArray work_name_; // its name in its folder
    int folder_ = -1;      // its folder, through which it is removed
    int fd_ = -1;
    int error_ = 0;
    // A regular file written in place: its new bytes wait here (and beyond a size, in an unnamed file of
    // the temporary folder) until commit() knows the whole length.
    bool in_place_ = false;
    QByteArray held_;
    int spill_ = -1;
    qint64 spilled_ = 0;
    QByteArray kept_;      // the synced whole copy of the new content while the file is written over
    QByteArray kept_copy_; // see keptCopy()
    bool touched_ = false; // the file has been changed in place
    bool locked_ = false;  // the lock of a write in place is held and the check made
    bool over_in_place_ = false; // the work file will be written over the file in place (see takeLock)
    int lock_fd_ = -1;     // the file, opened for that write's lock
    WriteCheck check_;
    std::optional<struct stat> written_; // see writtenState()

    std::optional<QDateTime> modified_;
    WholeFileBatch *batch_ = nullptr;
};

// Many files written as one piece of work (the entries of an archive): each through its own WholeFile,
// made with the batch, which is handed over here instead of committed. finish() makes the data of all of
// them durable at once (one sync of the file system rather than one per file) and only then puts each in
// its place, in the order they were handed over, so that each destination still holds its old whole file
// or its new whole file; whatever is not finished when the batch goes is dropped, the destinations as
// they were. A writer that writes in place (a device, a pipe, a file in a folder that takes no work
// file) is committed when it is handed over.
class WholeFileBatch {
public:
    // Told for every file that could not be put in place, with the system's words.
    using Failure = std::function<void(const QString &path, const QString &reason)>;
    explicit WholeFileBatch(Failure failed);
    ~WholeFileBatch();
    WholeFileBatch(const WholeFileBatch &) = delete;
    WholeFileBatch &operator=(const WholeFileBatch &) = delete;

    // Takes the written file; false (the file's errorString() the reason, its work dropped) when a write
    // failed or it could not be closed, as commit() would be.
    bool handOver(WholeFile &file);
    // Whether a file handed over waits to be put at path (the path its writer was made with).
    bool waiting(const QString &path) const { return paths_.contains(path); }
    // Syncs what was handed over and puts it in place; false when any file could not be (each told).
    bool finish();

private:
    friend class WholeFile;

    struct Folder {
        int fd;
        dev_t device;
        ino_t inode;
    };
    struct Waiting {
        QString path;
        QByteArray target, work, name;
        size_t folder;
        bool keep_time; // the work file's modification time goes with it when it is written in place
    };
    void drop();

    Failure failed_;
    std::vector<Folder> folders_;
    std::vector<Waiting> files_;
    QSet<QString> paths_;
    // The work files killed runs left in each folder written into, found with one reading of the folder and
    // removed as the destination each stands beside is written.
    QHash<QByteArray, QHash<QByteArray, QList<QByteArray>>> stale_;
};

// The words of the last failure of a WholeFile that met or left a kept whole copy (its errorString(),
// naming the copy), or that the user must otherwise mend before the file can be written (another
// program's lock, no temporary folder), when that WholeFile was made with path; else empty. Taken once:
// for the writers that end with a bare file error, so that they can say why before it.
QString take_kept_copy_notice(const QString &path);

// How a write in place spends each pause while another program's lock of its file keeps it waiting (the
// wait lasts 20 seconds at most): path is the file waited for, waited_ms the time waited so far, pause_ms
// the pause (a few milliseconds); once such a wait is over it is called with pause_ms 0. It returns
// whether to go on waiting: false ends the wait at once, the write refused (the file untouched) with
// words that say it was stopped while it waited. In the workbench every write of its main thread waits in
// one modal dialog that names the file and offers Cancel (shell/lockwait.h); a script's run wraps that
// wait in its own, whose stop chord ends the wait with the run; without one the pauses are slept.
using LockWait = std::function<bool(const QString &path, qint64 waited_ms, long pause_ms)>;
// Installs wait for the writes of the calling thread from now on (an empty one: sleep); returns the one
// it replaces, to be put back.
LockWait set_lock_wait(LockWait wait);
// A wait for another program's lock passes untold for its first moments; a longer one is told (the
// workbench's dialog, a running script's print window) in the words of lock_wait_words.
constexpr qint64 LOCK_WAIT_TOLD_MS = 300;
// The file is named as the user knows it (see command_line::shown_path).
QString lock_wait_words(const QString &path);

// For writers that change a file where it is without WholeFile (blocks inside a recording): takes the lock
// that a write in place holds (see WholeFile) on the open regular file fd, waiting for another program's
// lock as a write in place waits (the thread's lock wait told of path). The lock is held until fd is
// closed: a writer that checks the file before it writes takes it before its first read, so that another
// program's write cannot come between its check and its write. False with the reason, nothing changed.
// After the wait the name path must still lead to the file fd holds: another program that held it may have
// put a new file at the name by a rename, or removed it, and a write into fd would then be lost with the
// file it let go. False then too, moved set (when given): the writer closes fd and begins again with what
// is at the name now (opening it, reading what it checks, and locking it again).
bool lock_for_writing_in_place(int fd, const QString &path, QString *reason = nullptr, bool *moved = nullptr);

// The whole of data as the file at path; false with the system's words in reason, the old file kept.
// written, when given, gets the state the write left the file in (see WholeFile::writtenState).
bool replace_file_with(const QString &path, const QByteArray &data, QString *reason = nullptr,
                       const WriteCheck &check = WriteCheck(), struct stat *written = nullptr);

// For writers that build the new file under a work name themselves (archives, the converters) and so cannot
// write in place: the file that replacing path reaches (a symbolic link's target), or an empty name with
// reason set when what is there must never be replaced (a folder, a device, a pipe, a socket) or is a
// file this user may not write.
QString replaceable_target(const QString &path, QString *reason = nullptr);

// For writers that must hand a path to a library or write a file by its name themselves (archives, the
// converters) and so cannot go through WholeFile: a work file made beside the destination by the same
// rule (stale ones removed first, its name within the folder's name limit whatever the length of the
// target's name, the permissions and owner of the file it replaces), removed through a descriptor of its
// folder, so that a folder renamed while it is written keeps no work file. Destroying it unplaced removes
// it.
class WorkFile {
public:
    WorkFile() = default;
    ~WorkFile();
    WorkFile(const WorkFile &) = delete;
    WorkFile &operator=(const WorkFile &) = delete;

    // A new, empty work file beside target (a regular file or none; see replaceable_target); false with
    // errno set (failure() the words) when the folder takes none, target exists and may not be written, or
    // an interrupted in-place write of target left a whole copy of its content (failure() names it).
    bool create(const QString &target);
    // Its path while there is one; empty otherwise.
    QString path() const;
    bool isEmpty() const { return work_.isEmpty(); }
    // Syncs the finished work file (unless the caller did), gives it the owner, group, permissions and
    // ACL its target has now and renames it over the target; where the folder refuses the rename, or the
    // work file cannot carry them (another user's file), but the target opens for writing, writes it over
    // the target in place. A target made read-only meanwhile is refused then. False with errno set and
    // failure() the words, the work file then removed and the target as it was (unless failure() says
    // where the whole content is kept).
    bool putInPlace(bool sync = true);
    // Why the last create() or putInPlace() failed.
    const QString &failure() const { return failure_; }
    // Removes the work file; the target stays as it was.
    void discard();

private:
    QByteArray target_, work_, name_;
    int folder_ = -1;
    QString failure_;
};

// Opens path for writing where it is (flags: O_CREAT, O_TRUNC, O_APPEND as wanted) without waiting for a
// reader: a pipe that no program reads fails at once with ENXIO rather than blocking for ever. Once open the
// descriptor blocks again, and a write to a pipe whose reader has gone fails with EPIPE instead of ending
// the program. -1 with errno set.
int open_for_writing(const QByteArray &path, int flags);
// The same as a C stream, created or emptied ("w"), for logs written as they go; nullptr with errno set.
std::FILE *open_stream_for_writing(const QByteArray &path);

// For writers that keep a file open and change it where it is, now and then (a script's output file, the
// destination the two-operand APPEND appends to, a questionnaire's raw record and the participant's
// archive): opens path for writing as open_for_writing does, with flags (O_CREAT, O_TRUNC, O_APPEND), a
// regular file under the lock of a write in place, waited for as such a write waits (the thread's lock
// wait told of path; 20 seconds at most), so that a file another program holds is neither emptied nor
// written until that program lets go. The emptying of O_TRUNC comes after the lock. Once the lock is
// taken the name must still lead to the file opened: a file that another program replaced (by a rename)
// or removed meanwhile is let go, and what is at the name then is opened in its stead (made anew with
// O_CREAT). The descriptor holds the lock until it is closed or let_go_of_lock() is called; a device or a
// pipe is opened without one. -1 with reason, a refusal by the lock also told as take_kept_copy_notice()
// tells it for path. made, when given, says whether this call made the file (nothing was at the name).
int open_locked_for_writing(const QString &path, int flags, QString *reason = nullptr, bool *made = nullptr);
// Lets go of the lock that open_locked_for_writing() or lock_for_writing_in_place() took on fd, which
// stays open: a writer that keeps its file open takes the lock again for its next change.
void let_go_of_lock(int fd);
