// Fuzz target of the questionnaire compiler: any text either compiles or is reported as one compile error,
// and nothing it holds makes the compiler crash, hang or index outside its tables. A text that compiles
// leaves only text numbers, labels and variables that the runner can use.
#include "platform/HeadlessPlatform.h"
#include "tests/support/InstalledHeadless.h"
#include "questionnaire/ParseUTF8.h"
#include "questionnaire/qdf_config.h"
#include "questionnaire/qdf_keywords.h"

#include <QDir>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Every number a compiled record hands to the runner as an index stays inside its table.
void checkTables()
{
    using namespace qdf;
    check(labelcount <= QDF_MAXLABELS);
    check(atindex <= QDF_MAXATIMES);
    check(params.rlcnt <= QDF_RLABELS);
    for (int k = 0; k < labelcount; ++k)
        check(labels[size_t(k)].LPOS >= 0 && labels[size_t(k)].LPOS < QDF_MAXCMDS);
    for (const QDF_CMD &c : cmds) {
        switch (c.CMD) {
        case ASKS:
            check(c.NUM <= QDF_LINKS);
            for (int i = 0; i < c.NUM; ++i)
                check(c.LINK[i] >= 0 && c.LINK[i] < labelcount);
            break;
        case SUM:
            check(c.LINK[1] != 0);
            break;
        default:
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    platform::HeadlessPlatform &p = headless();
    p.reset();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // Sub-file names resolve in an empty folder, so none is found.
    const QString folder = QDir::tempPath() + QStringLiteral("/kolv-qdf-fuzz-empty");
    const int32_t res = qdf::ParseUTF8::ParsQDF(text, folder);
    check((res != 0) == (p.alerts.size() == 1));
    if (res == 0)
        checkTables();
    return 0;
}
