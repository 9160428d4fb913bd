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

// A write device for one destination. open() makes the work file (after removing stale work files this
// program left beside the same destination in an earlier run that was killed), write() passes every byte
// straight to the system and remembers the first failure, commit() syncs and renames. A destination that
// is a device, a pipe or a symbolic link is written in place, never replaced. Destroying an uncommitted
// writer abandons its work.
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
    QByteArray work_; // empty when writing in place
    int fd_ = -1;
    int error_ = 0;
};

// The whole of data as the file at path; false with the system's words in reason, the old file kept.
bool replace_file_with(const QString &path, const QByteArray &data, QString *reason = nullptr);

// For writers that must hand a path to a library (archives): a new, empty work file beside target
// (stale ones removed first), or an empty name with errno set when the folder takes none.
QString create_work_file(const QString &target);
// Syncs the finished work file and renames it over target; false with errno set (the work file then
// removed).
bool put_work_file_in_place(const QString &work, const QString &target);
