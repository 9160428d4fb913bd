#include "questionnaire/results/test_statement.h"

#include "questionnaire/QDFExecute.h"
#include "questionnaire/headless_run.h"
#include "questionnaire/own_files.h"
#include "questionnaire/results/result_converter.h"
#include "questionnaire/results/result_export.h"
#include "questionnaire/results/result_text.h"
#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/extension.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace qdf::resultfiles {

void qdfrconvert(const QString &qdfpath, const QString &rfile, const QString &)
{
    // A runner without a window: the export only compiles the questionnaire and reads the record. The
    // runner of the workbench's last questionnaire stays the one its pages reach.
    QDFExecute *const previous = qdfe;
    {
        ScriptedPages pages;
        ScriptedHost host(QDateTime::currentDateTime(), QDir::tempPath(), 0);
        QDFExecute runner(host, pages);
        runner.orgfile = QFileInfo(qdfpath).fileName();
        runner.user_id_str = QStringLiteral("abcd");
        SortedExport(runner, rfile);
    }
    qdfe = previous;
}

void DoTest(int16_t kind, const QString &qdfpath, const QString &spath, const QString &dpath, int16_t bnum)
{
    testt converter;
    int32_t result = 0;
    switch (kind & 15) {
    case 2:
    case 6:
        result = converter.zcnv_idp(qdfpath, spath, dpath, kind);
        break;
    case 3:
        result = converter.ycnv_idp(qdfpath, spath, dpath, kind);
        break;
    case 5:
        converter.conv_coding(spath, dpath, bnum);
        return;
    case 8:
        qdfrconvert(qdfpath, spath, dpath);
        return;
    default:
        return;
    }
    const int n = std::clamp<int>(bnum, 1, NUM_BUFFERS);
    buffers[n - 1] = double(result);
}

} // namespace qdf::resultfiles

namespace {

// TEST t, q$, s$, d$, v
void h_test(TCL_EXECUTE &ex, PC_P &ic)
{
    const double t = ex.getnum(ic);
    const QString q = ex.getstr(ic);
    const QString s = ex.getstr(ic);
    const QString d = ex.getstr(ic);
    const double v = ex.getnum(ic);
    if (ex.rterror)
        return;
    qdf::resultfiles::takeUnwritten();
    qdf::take_file_problems();
    qdf::resultfiles::DoTest(trunc16(t), ex.ConstructPath(q), ex.ConstructPath(s), ex.ConstructPath(d), trunc16(v));
    // TEST raises no runtime error: a file it could not read or write is told, and the old one stays.
    for (const QString &problem : qdf::take_file_problems())
        ex.Print(QStringLiteral("TEST: ") + problem + QLatin1Char('\n'));
    for (const QString &failure : qdf::resultfiles::takeUnwritten())
        ex.Print(QStringLiteral("TEST: cannot write ") + failure + QLatin1Char('\n'));
    // Each file not written is told above with its reason; the notes of which were written are the runner's.
    qdf::resultfiles::takeResultFiles();
}

} // namespace

void register_questionnaire_extension()
{
    EngineExtension e;
    e.name = "questionnaire";
    e.statements = [](HandlerTable &t) { t[I_TEST] = h_test; };
    register_extension(e);
}
