// DRAW, KILL and CLOSE with a second keyword that none of their forms has, through tclrun as a user runs a
// script (with the translated statements and with --plain-interpreter): the statement does nothing and
// the run goes on, as WAIT does with a keyword it does not know; no alert, exit status 0.
#include "tests/support/Tclrun.h"

#include <QTemporaryDir>

namespace {

using tclrun_support::Tclrun;

struct Case {
    const char *what;
    const char *statement;
};

// Keywords without operands of their own, so the next word is the next statement.
const Case cases[] = {
    {"KILL with a port keyword", "KILL SPORT"},
    {"KILL with the second port", "KILL SPORT2"},
    {"KILL with HIDEC", "KILL HIDEC"},
    {"DRAW with KEY", "DRAW KEY"},
    {"DRAW with VBL", "DRAW VBL"},
    {"DRAW with the second port", "DRAW SPORT2"},
    {"CLOSE with SHOWC", "CLOSE SHOWC"},
    {"CLOSE with HIDEC", "CLOSE HIDEC"},
};

TEST(SecondKeywords, AnUnknownOneBehindDrawKillOrCloseDoesNothing)
{
    for (const char *mode : {"", "--plain-interpreter"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + mode);
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            Tclrun tclrun(dir);
            if (*mode)
                tclrun.setOptions({QString::fromLatin1(mode)});
            // Twice, in a loop, between statements that must still run.
            const QString script = QStringLiteral("PRINT \"a\"\nFOR b1 1 2 1\n%1\nPRINT b1\nNEXT\n%1\nPRINT \"z\\n\"\n")
                                       .arg(QString::fromLatin1(c.statement));
            const auto r = tclrun.run(script);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, QStringLiteral("a1,00002,0000z\n"));
            EXPECT_EQ(r.err, QString());
        }
    }
}

// The forms the statements have keep working beside them: KILL AUTO, CLOSE OUTPUT.
TEST(SecondKeywords, KnownFormsStillRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Tclrun tclrun(dir);
    const auto r = tclrun.run(QStringLiteral("OUTPUT \"o.txt\"\nSAVE \"x\"\nCLOSE OUTPUT\nSAVE \"y\"\nKILL AUTO\n"
                                             "KILL SPORT\nPRINT \"done\\n\"\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, QStringLiteral("done\n"));
    EXPECT_EQ(r.err, QString());
    QFile f(dir.filePath(QStringLiteral("o.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("x"));
}

} // namespace
