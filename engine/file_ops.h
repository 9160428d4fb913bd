// The file operations of scripts on paths that have passed the script path rule: copy, append, delete,
// rename, make a folder. Plain functions, no interpreter.
#pragma once

#include <QString>

class TCL_EXECUTE;

// Whether a and b name one existing file (the same device and inode, whatever the spelling).
bool same_file(const QString &a, const QString &b);

// Writes data to the file at path as a whole: a new or regular file is replaced only once everything is
// written (a failure leaves the old one, also in a folder where no work file can be made); anything
// else that exists there (a device, a pipe, a link) is written in place and never replaced. On failure
// reason, when given, receives the system's words for it.
enum class WholeWrite {
    Done,
    NotOpened, // the file cannot be created or opened for writing
    Failed,    // writing failed half-way (disk full)
};
WholeWrite write_whole_file(const QString &path, const QByteArray &data, QString *reason = nullptr);

enum class FileCopy {
    Done,
    SourceUnreadable, // the source does not open for reading, or is a folder
    TargetUnwritable, // the target does not open for writing
    SameFile,         // FCOPY's source and target are one file: copying would destroy it
    WriteFailed,      // reading or writing failed half-way (disk full); the target is as it was
};

// Before the file error of a statement that tells no reason of its own: where the whole new content of a
// write of path is kept (an earlier, interrupted in-place write's, or this one's when it failed after the
// file was touched; see whole_file.h), as one printed line "STATEMENT: cannot write PATH: REASON", so that
// the user learns of both files. Nothing when the statement's failure had nothing to do with one.
void tell_kept_copy(TCL_EXECUTE &ex, const char *statement, const QString &path);
// A write of path that failed with reason, told in the print window as "STATEMENT: cannot write PATH:
// REASON" (nothing without a reason); the reason already names a kept copy where there is one.
void tell_write_failure(TCL_EXECUTE &ex, const char *statement, const QString &path, const QString &reason);

// FCOPY: the target gets the source's bytes; an existing target is replaced as a whole only once the copy
// is complete, so a failed copy leaves it as it was.
FileCopy copy_file(const QString &source, const QString &target);
// The two-operand APPEND: the source's bytes are appended to the existing target; a file appended onto
// itself (by any name) holds its bytes twice. A failure half-way cuts the target back to its old length.
// A regular target is appended to under the lock of a write in place: one that another program holds
// waits until that program lets go (TargetUnwritable, the reason kept for tell_kept_copy, when the wait
// is refused).
FileCopy append_file(const QString &source, const QString &target);

// DELFIL, FDELETE: removes a file (never a folder); false when nothing was removed.
bool delete_file(const QString &path);
// FRENAME: renames or moves a file or folder; an existing target is never replaced (false).
bool rename_file(const QString &from, const QString &to);
// FMAKEDIR: one folder whose parent exists, with permissions for its owner only.
bool make_folder(const QString &path);
