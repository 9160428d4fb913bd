// A character device node of the test's own, made in its scratch folder, so that no test touches the
// system's device nodes. By default it has the zero device's numbers: reading it never ends. made() is
// false where making a device node is refused (it needs root); such cases skip with why().
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <sys/sysmacros.h>

class DeviceNode {
public:
    // The memory devices' minor numbers (major 1): writes vanish, reads never end, writes find the disk full.
    enum Kind : unsigned { Null = 3, Zero = 5, Full = 7 };

    explicit DeviceNode(QString path, Kind kind = Zero) : path_(std::move(path))
    {
        if (::mknod(QFile::encodeName(path_).constData(), S_IFCHR | 0666, makedev(1, kind)) == 0)
            made_ = true;
        else
            error_ = std::strerror(errno);
    }

    bool made() const { return made_; }
    const QString &path() const { return path_; }
    std::string why() const { return "making a device node needs root: " + error_; }

private:
    QString path_;
    bool made_ = false;
    std::string error_;
};
