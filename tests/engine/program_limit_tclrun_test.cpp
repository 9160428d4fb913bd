// A script too large for the program buffer, through tclrun as a user runs one: it is not run, and the
// compiler's alert names the line at which the buffer ran full; the same lines up to well before that
// line compile and run.
#include "tests/support/Tclrun.h"

#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using tclrun_support::Tclrun;

QString lines(int count)
{
    QString body = QStringLiteral("b1 = 0\n");
    for (int i = 1; i < count; ++i)
        body += QStringLiteral("b1 = b1 + 1\n");
    return body;
}

} // namespace

TEST(ProgramLimit, AScriptLargerThanTheProgramBufferStopsWithARangeErrorAtItsLine)
{
    QTemporaryDir dir;
    Tclrun tclrun(dir);
    // 200,000 statements of some twenty bytes each: four times what the 1,000,000 bytes hold.
    const int total = 200000;
    const tclrun_support::RunResult r = tclrun.run(QStringLiteral("PRINT \"started\\n\"\n") + lines(total));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, QString()) << "nothing of the script runs";
    static const QRegularExpression alert(QStringLiteral("^ALERT TCL Compiler \\| Range error in Line (\\d+)\\n$"));
    const QRegularExpressionMatch m = alert.match(r.err);
    ASSERT_TRUE(m.hasMatch()) << r.err.toStdString();
    const int full = m.captured(1).toInt();
    // The buffer runs full far from both ends: the line tells where, not a faulty statement.
    EXPECT_GT(full, 20000);
    EXPECT_LT(full, 100000);

    // The lines well before that one fit, and run.
    const int fitting = full - 1000;
    const tclrun_support::RunResult ok = tclrun.run(lines(fitting) + QStringLiteral("NFORMAT = 1,0\nPRINT b1, \"\\n\"\n"));
    EXPECT_EQ(ok.status, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out, QString::number(fitting - 1) + u'\n');
}
