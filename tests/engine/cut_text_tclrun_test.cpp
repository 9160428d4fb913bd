// A string item outside its range, through tclrun as a user runs a script, both with the translated
// statements and with --plain-interpreter: the statement completes with the text built up to that item
// (and with its other operands), then the run ends with the index error on the statement's line.
#include "tests/support/Tclrun.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using tclrun_support::Tclrun;

const QString frog = QStringLiteral("SOUND Frog\n");

QString index_error(int line)
{
    return frog + QStringLiteral("ALERT Runtimer Error near line: %1! | Index error\n").arg(line);
}

struct Case {
    const char *what;
    const char *script;
    const char *out;     // the print window
    const char *alerts;  // alerts before the error report
    int line;            // the line of the index error
    const char *file;    // a file the run leaves in its folder, or none
    const char *content; // its bytes
};

const Case cases[] = {
    {"a character beyond the text", "s5 = \"hello\"\nPRINT \"J:\" + s5[6] + \"|after\\n\"\nPRINT \"never\"\n", "J:",
     "", 2, nullptr, nullptr},
    {"SBUFF 0 in SAVE", "OUTPUT \"o.txt\"\nb9 = 0\nSAVE \"pre\" + SBUFF[b9] + \"post\"\nSAVE \"never\"\n", "", "",
     3, "o.txt", "pre"},
    {"text item 0", "OUTPUT \"o.txt\"\nSAVE \"d:\" + DTEXT[0] + \"x\", 1\n", "", "", 2, "o.txt", "d:1,0000"},
    {"a text item outside 1 to 512", "PRINT \"t:\" + DTEXT[513] + \"x\"\n", "t:", "", 1, nullptr, nullptr},
    {"a cell row 0", "PRINT \"x:\" + XLSS 0, 1\n", "x:", "", 1, nullptr, nullptr},
    {"an .xlsx cell column 257", "PRINT \"y:\" + XLSXS 1, 257\n", "y:", "", 1, nullptr, nullptr},
    // The statement goes on with its next operands where they stand.
    {"PRINT's later items", "b1 = 2.5\nPRINT \"a\" + SBUFF[101] + \"b\", b1, \"c\\n\"\n", "a2,5000c\n", "", 2,
     nullptr, nullptr},
    {"MESSAGE's number", "b1 = 2\nMESSAGE \"v=%.1f \" + s3[b1] + \"tail\", b1 + 0.5\n", "",
     "ALERT Message | v=2.5 \n", 2, nullptr, nullptr},
    // The rest of the expression has no effect: the missing file behind the cut is never read.
    {"the rest is not evaluated", "PRINT \"a\" + s5[9] + STRTOKL(\"missing.txt\", \";\", 1, 1) + \"b\"\n", "a",
     "", 1, nullptr, nullptr},
    // In a loop that runs translated statements around it.
    {"inside a loop", "s1 = \"abc\"\nFOR b1 1 9 1\nb2 = b2 + b1\nPRINT s1[b1] + \",\"\nNEXT\nPRINT \"never\"\n",
     "a,b,c,", "", 4, nullptr, nullptr},
    // A file name completes the statement too: the file is named by the text built so far.
    {"a file name", "OUTPUT \"res\" + SBUFF[0] + \".txt\"\nSAVE \"never\"\n", "", "", 1, "res", ""},
    // A chain request belongs to a run that ends without error: nothing is chained.
    {"CHAIN", "CHAIN \"next\" + s5[9] + \".tcl\"\nPRINT \"never\"\n", "", "", 1, nullptr, nullptr},
};

TEST(CutText, StatementsCompleteWithTheTextBuiltSoFar)
{
    for (const char *mode : {"", "--plain-interpreter"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + mode);
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            // What a chain to the cut name would run.
            QFile next(dir.filePath(QStringLiteral("next")));
            ASSERT_TRUE(next.open(QIODevice::WriteOnly));
            next.write("PRINT \"chained\"\n");
            next.close();
            Tclrun tclrun(dir);
            if (*mode)
                tclrun.setOptions({QString::fromLatin1(mode)});
            const auto r = tclrun.run(QString::fromUtf8(c.script));
            EXPECT_EQ(r.out, QString::fromUtf8(c.out));
            EXPECT_EQ(r.err, QString::fromUtf8(c.alerts) + index_error(c.line));
            EXPECT_EQ(r.status, 2); // tclrun's status after a runtime error
            if (c.file) {
                QFile f(dir.filePath(QString::fromUtf8(c.file)));
                ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.file;
                EXPECT_EQ(f.readAll(), QByteArray(c.content));
            }
        }
    }
}

} // namespace
