// A really full disk, for tests that run as root: a small tmpfs mounted on a new folder for the life of
// the object, and a way to fill it up to the last byte, so that writes fail with "No space left on
// device" as on a full disk. ok() is false where mounting is not allowed; such tests skip.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class TmpfsMount {
public:
    explicit TmpfsMount(const char *size = "size=256k")
    {
        QByteArray t = QFile::encodeName(QDir::tempPath()) + "/kolv-tmpfs-XXXXXX";
        if (!::mkdtemp(t.data()))
            return;
        path_ = t;
        ok_ = ::getuid() == 0 && ::mount("tmpfs", path_.constData(), "tmpfs", 0, size) == 0;
    }
    ~TmpfsMount()
    {
        if (ok_)
            ::umount2(path_.constData(), MNT_DETACH);
        if (!path_.isEmpty())
            ::rmdir(path_.constData());
    }
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool ok() const { return ok_; }
    QString path() const { return QFile::decodeName(path_); }
    QString filePath(const QString &name) const { return path() + QLatin1Char('/') + name; }

    // Writes a filler file until the file system takes no more; true when it ended full.
    bool fill(const QString &name = QStringLiteral(".filler")) const
    {
        const int fd = ::open(QFile::encodeName(filePath(name)).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        static const char block[4096] = {};
        for (;;) {
            const ssize_t n = ::write(fd, block, sizeof block);
            if (n > 0)
                continue;
            const bool full = n < 0 && errno == ENOSPC;
            // Less than a block may remain: take it byte by byte.
            while (full && ::write(fd, block, 1) == 1) {
            }
            ::close(fd);
            return full;
        }
    }

private:
    QByteArray path_;
    bool ok_ = false;
};
