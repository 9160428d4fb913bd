// The file operations of scripts on paths that have passed the script path rule: copy, append, delete,
// rename, make a folder. Plain functions, no interpreter.
#pragma once

#include <QString>

// Whether a and b name one existing file (the same device and inode, whatever the spelling).
bool same_file(const QString &a, const QString &b);

// Writes data to the file at path as a whole: a new or regular file is replaced only once everything is
// written (a failure leaves the old one, also in a folder where no work file can be made); anything
// else that exists there (a device, a pipe, a link) is written in place and never replaced. On failure
// reason, when given, receives the system's words for it; copy_kept, when given, tells whether those words
// name a whole copy an interrupted in-place write of the file kept (see whole_file.h).
enum class WholeWrite {
    Done,
    NotOpened, // the file cannot be created or opened for writing
    Failed,    // writing failed half-way (disk full)
};
WholeWrite write_whole_file(const QString &path, const QByteArray &data, QString *reason = nullptr,
                            bool *copy_kept = nullptr);

enum class FileCopy {
    Done,
    SourceUnreadable, // the source does not open for reading, or is a folder
    TargetUnwritable, // the target does not open for writing
    SameFile,         // source and target are one file: copying would destroy it
    WriteFailed,      // reading or writing failed half-way (disk full); the target is as it was
};

// FCOPY: the target gets the source's bytes; an existing target is replaced as a whole only once the copy
// is complete, so a failed copy leaves it as it was. A failure that met or left a whole copy of an
// interrupted in-place write of the target puts the words naming it in copy_notice, when given.
FileCopy copy_file(const QString &source, const QString &target, QString *copy_notice = nullptr);
// The two-operand APPEND: the source's bytes are appended to the existing target. A failure half-way cuts
// the target back to its old length.
FileCopy append_file(const QString &source, const QString &target);

// DELFIL, FDELETE: removes a file (never a folder); false when nothing was removed.
bool delete_file(const QString &path);
// FRENAME: renames or moves a file or folder; an existing target is never replaced (false).
bool rename_file(const QString &from, const QString &to);
// FMAKEDIR: one folder whose parent exists, with permissions for its owner only.
bool make_folder(const QString &path);
