// A folder that may not be written, even by root: the tmpfs of a TmpfsMount mounted again read-only for
// the life of the object (and writable again after it), so every write into it fails with "Read-only
// file system". ok() is false where remounting is not allowed; such tests skip.
#pragma once

#include "tests/support/TmpfsMount.h"

#include <QFile>

#include <sys/mount.h>

class ReadOnlyRemount {
public:
    explicit ReadOnlyRemount(const TmpfsMount &disk) : path_(QFile::encodeName(disk.path()))
    {
        ok_ = disk.ok() && ::mount("tmpfs", path_.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyRemount()
    {
        if (ok_)
            ::mount("tmpfs", path_.constData(), "tmpfs", MS_REMOUNT, nullptr);
    }
    ReadOnlyRemount(const ReadOnlyRemount &) = delete;
    ReadOnlyRemount &operator=(const ReadOnlyRemount &) = delete;

    bool ok() const { return ok_; }

private:
    QByteArray path_;
    bool ok_ = false;
};
