// The kept copy of a write in place, beside the whole-file writer (whole_file.h), which alone uses it: the
// names of the writer's files (work files and kept copies), the marks a kept copy carries of the file it
// was made for, the folders of the user's own that hold a copy whose file's folder takes none, the
// finding of an interrupted write's copy for a file, and what a refusal says of it.
//
// Before a file is written over where it is, the whole new content lies synced in a copy, filled under a
// work name and named "<...>.kept" only once it is whole: the work file beside it, or, where the folder
// takes none, a copy in the first of the user's folders that takes it (~/.local/state/kolvenrast/unfinished,
// else "kolvenrast-unfinished-<uid>" in the temporary folder, or, when another user made a folder of that
// name first or it is a link, a fresh folder "kolvenrast-unfinished-<uid>-XXXXXX" of the user's own). Each
// fresh folder is noted in a list in the home (~/.local/state/kolvenrast/unfinished-in-temp), which also
// marks each temporary folder it names every fresh folder of, so that the temporary folder, where any user
// may make names of that kind, is looked through once, not on every write (on every write where the home
// has no list: the list is made only by a write that keeps a copy, and nothing is ever made in place of a
// home that is not there). A copy belongs to the file it was made for (its path, device, inode and
// time of birth, and its state when the write began, once room for its new length was reserved, in the
// copy's name).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

namespace kept_copy {

// Work files are named "<destination>.<process id>-<six characters>.part": the process id tells a work
// file of a program that is still writing from one that a killed run left behind.
inline constexpr char WORK_SUFFIX[] = ".part";
// A work file that is being written over its destination in place takes this suffix instead (same
// length), once it is whole and synced: until the destination is whole it is the one whole copy of the
// new content, which a killed run leaves for the user rather than for the next write to remove. Its tag
// then also carries two marks of the file it was made for (see FileMarks), so that it is told only for
// that file.
inline constexpr char KEPT_SUFFIX[] = ".kept";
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
// Blocks copied at a time from one file into another.
constexpr qsizetype COPY_BLOCK = qsizetype(1) << 20;

QString system_words(int error);
// The temporary folder (TMPDIR, else /tmp), or empty, with why set (when given), when that path names no
// folder: then there is none, and nothing is made or looked for in its stead.
QByteArray temp_folder(QString *why = nullptr);
void split_path(const QByteArray &path, QByteArray &folder, QByteArray &name);
// The stem of a work file's name ("<stem>.<pid>-XXXXXX.part", or a kept copy's with its longer tag) and the
// process that made it; false for a name that is no work file's.
bool parse_work_name(const QByteArray &name, QByteArray &stem, long &pid, const char *with_suffix = WORK_SUFFIX);
// Whether the process of that id is gone, asked once per id in one reading of a folder.
bool process_gone(QHash<long, bool> &gone, long pid);
// Six characters of a new work name.
QByteArray random_tag();

// What tells one file from another and one state of a file from the next, as eight hexadecimal digits
// each, and the file's length. The file is its path (its folder's symbolic links followed), device, inode
// and, where the file system keeps one, its time of birth: a new file that got a removed file's inode is
// another file, as is another name of the same inode. Its state is its size and its times of last
// modification and change, which any write of it moves on.
struct FileMarks {
    QByteArray file, state;
    qint64 length = 0;
};
// The marks of the regular file at target, open as fd (or -1: reached by its name), whose state is st.
FileMarks file_marks(const QByteArray &target, int fd, const struct stat &st);
// The name a whole copy takes once it is filled and synced: the work name (a ".part" one) with the marks
// of the file it is written over, as they were before it was touched, in its tag and the kept suffix.
QByteArray kept_name(const QByteArray &work_name, const FileMarks &marks);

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
// The whole copy an interrupted in-place write left of the existing file at target (whose state is st):
// among the leftovers beside it (names in folder), or in the user's kept folders; nothing when there is
// none.
std::optional<KeptCopy> kept_copy_of(const QByteArray &folder, const QList<QByteArray> &leftovers, const QByteArray &target,
                                     const struct stat &st);

// A whole copy of new content for the file of state st (whose marks are marks), made in the first of the
// user's kept folders that takes it whole: filled by fill (false with error set on a failure) under a
// work name, synced, and only then given its kept name, which is made durable. Its descriptor, with path
// set to it; -1 with error and reason set (which folders refused it, and why) when none takes it.
int keep_in_own_folder(const struct stat &st, const FileMarks &marks, const std::function<bool(int copy, int &error)> &fill,
                       QByteArray &path, int &error, QString &reason);

// Why a file is not written while an interrupted in-place write's whole copy of it is kept (see the
// definition).
QString unfinished(const KeptCopy &copy, const QByteArray &target);
// Why a write that was changing its file in place failed: the system's words, and where the whole new
// content is kept.
QString failed_in_place(int error, const QByteArray &copy);

// The words of the last failure that met or left a kept copy, for the writer made with path (see
// take_kept_copy_notice); an empty path forgets it.
void set_notice(const QString &path, const QString &words);

} // namespace kept_copy
