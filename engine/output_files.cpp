#include "engine/output_files.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/safe_format.h"
#include "engine/text_files.h"
#include "engine/timebase.h"

#include "platform/Platform.h"

#include <QFile>

namespace {

// Every write goes to the file at once: a run that ends by an error or a crash leaves everything
// written so far in the file.
constexpr QIODevice::OpenMode WRITE_NOW = QIODevice::WriteOnly | QIODevice::Unbuffered;

bool write_bytes(QFile *f, const QByteArray &bytes)
{
    return !f || f->write(bytes) == bytes.size();
}

bool take_output(TCL_EXECUTE &ex, const QString &path, QIODevice::OpenMode mode)
{
    close_output(ex);
    auto f = std::make_unique<QFile>(path);
    if (path.isEmpty() || !f->open(mode))
        return false;
    ex.fout = std::move(f);
    StartTime = GetMs();
    return true;
}

} // namespace

bool TCL_EXECUTE::CreateFileA(const QString &path)
{
    QFile f(path);
    if (!path.isEmpty() && f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    platform::current().log(QStringLiteral("Failed to create file: ") + path);
    return false;
}

bool TCL_EXECUTE::WriteString(const QString &s)
{
    return write_bytes(fout.get(), s.toUtf8());
}

bool TCL_EXECUTE::WriteNumber(double v)
{
    return write_bytes(fout.get(), script_number_text(number_format, v).toUtf8());
}

bool open_output(TCL_EXECUTE &ex, const QString &path)
{
    close_output(ex);
    ex.CreateFileA(path);
    return take_output(ex, path, WRITE_NOW | QIODevice::Truncate);
}

bool append_output(TCL_EXECUTE &ex, const QString &path)
{
    close_output(ex);
    if (!QFile::exists(path))
        ex.CreateFileA(path);
    return take_output(ex, path, WRITE_NOW | QIODevice::Append);
}

void close_output(TCL_EXECUTE &ex)
{
    ex.fout.reset();
}

void release_run_files(TCL_EXECUTE &ex)
{
    close_output(ex);
    release_string_tables();
}
