#include "tools/script_runner.h"

#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/script_file.h"
#include "platform/HeadlessPlatform.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

namespace script_runner {

namespace {

// An unknown instruction or an exception ends a run with the "Execution Error!" alert and no rterror.
// from counts the alerts shown before the run; of those shown since, the platform keeps the latest.
bool execution_error_since(const platform::HeadlessPlatform &p, uint64_t from)
{
    const uint64_t firstKept = p.alertsShown - p.alerts.size();
    for (size_t i = size_t(std::max(from, firstKept) - firstKept); i < p.alerts.size(); ++i)
        if (p.alerts[i].title == QLatin1String("Execution Error!"))
            return true;
    return false;
}

} // namespace

bool read_first_script(const QString &path, QString &text)
{
    // The rule of every script read: a regular file, opened without blocking, of a bounded size.
    const std::optional<QByteArray> read = read_script_file(path);
    if (!read)
        return false;
    const QByteArray &bytes = *read;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = utf8(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return true;
}

int run(platform::HeadlessPlatform &p, QString source, QString file, QString home, const Options &options)
{
    chain_flag = 0;
    const QString firstHome = home;
    for (int link = 1;; ++link) {
        std::unique_ptr<TCL_EXECUTE> owned;
        if (!options.interpreter)
            owned = std::make_unique<TCL_EXECUTE>();
        TCL_EXECUTE *const exe = options.interpreter ? options.interpreter : owned.get();
        exe->homepath = home;
        exe->chained = link > 1;
        exe->translate_statements = !options.plainInterpreter;
        exe->fileurl = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
        {
            TCL_COMPILER compiler;
            if (compiler.compile(source, exe) != 0)
                return STATUS_COMPILE;
        }
        if (options.beforeRun)
            options.beforeRun(*exe);
        chain_path.clear();
        chain_flag = 0;
        const uint64_t alertsBefore = p.alertsShown;
        exe->tcl_execute(0);
        if (exe->rterror || execution_error_since(p, alertsBefore))
            return STATUS_RUNTIME;
        if (chain_path.isEmpty() || (options.maxLinks > 0 && link >= options.maxLinks))
            return STATUS_OK;
        // The chained script as the workbench's starter reads it: UTF-8 only.
        const std::optional<QByteArray> bytes = read_script_file(chain_path);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        if (bytes)
            source = utf8(*bytes);
        if (!bytes || utf8.hasError()) {
            p.alert(QStringLiteral("chain path not loaded"), chain_path, {QStringLiteral("OK")});
            return STATUS_RUNTIME;
        }
        file = QFileInfo(chain_path).absoluteFilePath();
        // Bit 1 gives the chained script the first script's home path, as the workbench does, even behind a
        // link that had a home of its own; otherwise the chained script's folder is the home.
        home = (chain_flag & 2) ? firstHome : QFileInfo(file).absolutePath();
    }
}

} // namespace script_runner
