// Loading the modules: dlopen by absolute path, the entry by its name, each module once per process.
#include "platform/module.h"

#include "platform/Platform.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <string>

namespace module {
namespace {

struct Loaded {
    void *interface = nullptr;
    bool tried = false;
};

std::map<std::string, Loaded> &table()
{
    static std::map<std::string, Loaded> t;
    return t;
}

QString executable_folder()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(buf, int(n))).absolutePath();
}

QString file_name(const char *name)
{
    return QStringLiteral("libkolv_%1.so").arg(QLatin1String(name));
}

// The file the module is loaded from (empty when it is not in the executable's folder).
QString path_of(const char *name)
{
    const QString folder = executable_folder();
    if (folder.isEmpty())
        return QString();
    const QFileInfo fi(folder + QLatin1Char('/') + file_name(name));
    return fi.isFile() ? fi.absoluteFilePath() : QString();
}

} // namespace

void *loaded(const char *name)
{
    const auto it = table().find(name);
    return it == table().end() ? nullptr : it->second.interface;
}

// A module is linked to bind all of its own references when it loads (CMakeLists.txt), so one that lacks a
// function of the program still fails here and is reported. The libraries it brings bind their functions
// on first call, as in any program that links them: binding every one of them at once (the window system's
// client libraries, thousands of functions, each looked up through every library of the program first)
// was a good part of a screen's start.
void *load(const char *name)
{
    Loaded &m = table()[name];
    if (m.tried)
        return m.interface;
    m.tried = true;
    const QString path = path_of(name);
    QString why;
    if (path.isEmpty()) {
        why = QStringLiteral("%1 is not in the program folder.").arg(file_name(name));
    } else if (void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_LOCAL)) {
        using Entry = void *(*)();
        const std::string entry = std::string("kolv_module_") + name;
        if (auto f = reinterpret_cast<Entry>(::dlsym(handle, entry.c_str())))
            m.interface = f();
        if (!m.interface)
            why = QStringLiteral("%1 has no entry %2.").arg(path, QString::fromStdString(entry));
    } else {
        const char *e = ::dlerror();
        why = e ? QString::fromLocal8Bit(e) : path;
    }
    if (!m.interface)
        platform::current().alert(QStringLiteral("Module missing"), why, {QStringLiteral("OK")});
    return m.interface;
}

} // namespace module
