// The one way a file is replaced: the new bytes go to a work file beside the destination, every write's
// count is checked, the data is synced, and only then does the work file take the destination's name.
// Any failure removes the work file and leaves the old file as it was. Library commits are not trusted on
// their own word: a buffered save file can report success after its flush hit a full disk and then rename
// a cut file over the old one. Every writer that replaces a whole file (statements, tools, the editor)
// goes through here.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdio>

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
// Destroying an uncommitted writer abandons its work.
class WholeFile : public QIODevice {
    Q_DISABLE_COPY_MOVE(WholeFile)
public:
    explicit WholeFile(const QString &path);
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

    QString fileName() const { return path_; }
    // Whether a write failed since open().
    bool failed() const { return error_ != 0; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override;

private:
    void fail(int error);

    QString path_;
    QByteArray target_; // the file replaced: path_ with its symbolic links followed
    QByteArray work_;   // empty when writing in place
    int fd_ = -1;
    int error_ = 0;
};

// The whole of data as the file at path; false with the system's words in reason, the old file kept.
bool replace_file_with(const QString &path, const QByteArray &data, QString *reason = nullptr);

// For writers that build the new file under a work name themselves (archives, the converters) and so cannot
// write in place: the file that replacing path reaches (a symbolic link's target), or an empty name with
// reason set when what is there must never be replaced (a folder, a device, a pipe, a socket).
QString replaceable_target(const QString &path, QString *reason = nullptr);

// For writers that must hand a path to a library (archives): a new, empty work file beside target
// (stale ones removed first), or an empty name with errno set when the folder takes none. Its name stays
// within the folder's name limit whatever the length of target's name.
QString create_work_file(const QString &target);
// Syncs the finished work file and renames it over target; false with errno set (the work file then
// removed).
bool put_work_file_in_place(const QString &work, const QString &target);

// Opens path for writing where it is (flags: O_CREAT, O_TRUNC, O_APPEND as wanted) without waiting for a
// reader: a pipe that no program reads fails at once with ENXIO rather than blocking for ever. Once open the
// descriptor blocks again, and a write to a pipe whose reader has gone fails with EPIPE instead of ending
// the program. -1 with errno set.
int open_for_writing(const QByteArray &path, int flags);
// The same as a C stream, created or emptied ("w"), for logs written as they go; nullptr with errno set.
std::FILE *open_stream_for_writing(const QByteArray &path);
