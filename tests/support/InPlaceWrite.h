// Watching a write in place as it goes: the moment it first writes into its file, after the whole copy of
// its new content has taken its kept name (the moment a kill leaves an interrupted write behind); whether a
// process holds a file open; and another program's lock of a file, as a write in place takes it.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Reads the events of watch until the file watched as file_wd is written after a kept copy took its name in
// the folder watched as copies_wd: the first write of the file's content, which comes after its whole
// copy was made (and after room for its new length was reserved, which changes none of its bytes).
inline void await_first_write(int watch, int file_wd, int copies_wd)
{
    bool named = false;
    alignas(struct inotify_event) char events[4096];
    for (;;) {
        const ssize_t n = ::read(watch, events, sizeof events);
        ASSERT_GT(n, 0) << std::strerror(errno);
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const struct inotify_event *>(events + at);
            if (e->wd == copies_wd && (e->mask & IN_MOVED_TO) && e->len > 0 && QByteArray(e->name).endsWith(".kept"))
                named = true;
            else if (e->wd == file_wd && (e->mask & IN_MODIFY) && named)
                return;
            at += ssize_t(sizeof(struct inotify_event) + e->len);
        }
    }
}

// Whether the process has the file open.
inline bool opened_by(qint64 pid, const QString &file)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFileInfo(fds + QLatin1Char('/') + fd).symLinkTarget() == file)
            return true;
    return false;
}

// The file at path opened and locked whole with a lock of that kind (F_WRLCK, F_RDLCK) on its open file
// description, as a write in place locks it: the descriptor, whose close lets the lock go (-1 on a failure).
inline int hold_lock(const QString &path, short type)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0) << std::strerror(errno);
    return fd;
}
