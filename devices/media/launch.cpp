#include "devices/media/launch.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace launch {
namespace {

// A detached process with no console: its input and output go nowhere.
bool start_detached(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    return p.startDetached();
}

} // namespace

bool ShExecute(const QString &path, const QString &parameters)
{
    if (path.isEmpty())
        return false;
    const QFileInfo fi(path);
    QString program;
    if (fi.isFile() && fi.isExecutable())
        program = fi.absoluteFilePath();
    else if (!path.contains(QLatin1Char('/')))
        program = QStandardPaths::findExecutable(path);
    if (!program.isEmpty())
        return start_detached(program, QProcess::splitCommand(parameters));
    // A document or folder opens in the program the desktop gives it; so does an address with a scheme.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    if (fi.exists())
        return start_detached(opener, {fi.absoluteFilePath()});
    const QUrl url(path, QUrl::StrictMode);
    if (url.isValid() && url.scheme().size() > 1)
        return start_detached(opener, {url.toString()});
    return false;
}

} // namespace launch
