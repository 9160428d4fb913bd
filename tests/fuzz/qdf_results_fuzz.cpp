// Fuzz target of the questionnaire results' readers: the input is cut at its first two NUL bytes into a
// questionnaire source, a raw answer record and a readable result. The record is exported with the
// questionnaire, and the readable result goes through all three converters. Nothing a record, a result
// or a source holds may crash, hang or read outside a line's fields; every conversion ends.
#include "tests/support/InstalledHeadless.h"
#include "questionnaire/QDFExecute.h"
#include "questionnaire/ParseUTF8.h"
#include "questionnaire/headless_run.h"
#include "questionnaire/qdf_config.h"
#include "questionnaire/results/result_converter.h"
#include "questionnaire/results/result_export.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>

namespace {

void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    platform::HeadlessPlatform &p = headless();
    p.reset();
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> parts = input.split('\0');
    static const QString folder = [] {
        const QString f = QDir::tempPath() + QStringLiteral("/kolv-qdf-results-fuzz-%1").arg(QCoreApplication::applicationPid());
        QDir().mkpath(f);
        return f;
    }();
    const QDir dir(folder);
    put(dir.filePath(QStringLiteral("q.qdf")), parts.value(0));
    put(dir.filePath(QStringLiteral("raw.txt")), parts.value(1));
    put(dir.filePath(QStringLiteral("result.txt")), parts.value(2));

    qdf::reset_questionnaire_state();
    qdf::ParseUTF8::ParsQDF(QString::fromUtf8(parts.value(0)), folder);
    {
        qdf::ScriptedPages pages;
        qdf::ScriptedHost host(QDateTime(QDate(2024, 4, 3), QTime(9, 5, 7)), folder, 1);
        qdf::QDFExecute runner(host, pages);
        runner.orgfile = QStringLiteral("q.qdf");
        runner.user_id_str = QStringLiteral("fuzz");
        qdf::resultfiles::SortedExport(runner, dir.filePath(QStringLiteral("raw.txt")), folder);
    }
    qdf::resultfiles::testt t;
    const QString q = dir.filePath(QStringLiteral("q.qdf")), r = dir.filePath(QStringLiteral("result.txt"));
    t.cnv_idp(q, r, dir.filePath(QStringLiteral("t1.txt")), int32_t(size & 1), folder);
    put(r, parts.value(2));
    t.zcnv_idp(q, r, dir.filePath(QStringLiteral("t2.txt")), 2);
    const int32_t y = t.ycnv_idp(q, r, dir.filePath(QStringLiteral("t3.txt")), 3);
    if (y != 0 && y != 98 && y != 99)
        std::abort();
    return 0;
}
