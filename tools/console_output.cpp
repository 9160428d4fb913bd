#include "tools/console_output.h"

#include "platform/HeadlessPlatform.h"

#include <cerrno>
#include <cstring>

namespace console_output {

namespace {

QString output_failure;

} // namespace

void write(FILE *f, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    errno = 0;
    const bool whole = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size()) &&
                       std::fflush(f) == 0;
    if (!whole && f == stdout && output_failure.isEmpty())
        output_failure = QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO));
}

QString outputFailure() { return output_failure; }

void attach(platform::HeadlessPlatform &headless)
{
    headless.onPrint = [](const QString &t) { write(stdout, t); };
    // A line break inside an alert would split its line, so it becomes a space.
    headless.onAlert = [](const platform::HeadlessPlatform::Alert &a) {
        QString title = a.title, text = a.text;
        title.replace(u'\n', u' ');
        text.replace(u'\n', u' ');
        write(stderr, QStringLiteral("ALERT %1 | %2\n").arg(title, text));
    };
    // A chooser the platform answers: its name, its top-left corner on the screen and its title.
    headless.onChooser = [](const platform::Chooser &c) {
        QString title = c.title;
        title.replace(u'\n', u' ');
        write(stderr, QStringLiteral("DIALOG %1 at %2,%3 | %4\n").arg(c.name).arg(c.x).arg(c.y).arg(title));
    };
    // A sound below full volume carries its volume.
    headless.onSound = [](const QString &name, double volume) {
        write(stderr, volume >= 100.0 ? QStringLiteral("SOUND %1\n").arg(name)
                                      : QStringLiteral("SOUND %1 %2%\n").arg(name).arg(volume));
    };
}

} // namespace console_output
