// The array assignment from a text file (a1 = FILE), through tclrun as a user runs a script: each line
// gives the number at its start and 0 when it has none, so hexadecimal forms, "nan" and "inf" are no
// numbers (a data file's "NaN" mark for a missing value must not turn every statistic into NaN). A file
// that holds no line is refused with the input/output error.
#include "tests/support/Tclrun.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using tclrun_support::RunResult;
using tclrun_support::Tclrun;

void write_numbers(const QTemporaryDir &dir, const QByteArray &bytes)
{
    QFile f(dir.filePath(QStringLiteral("numbers.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The script run by tclrun with the translating main loop and with the plain interpreter, each result
// checked by check.
template <class Check>
void run_both_ways(const QTemporaryDir &dir, const QString &script, Check check)
{
    for (const char *mode : {"", "--plain-interpreter"}) {
        SCOPED_TRACE(mode);
        Tclrun tclrun(dir);
        if (*mode)
            tclrun.setOptions({QString::fromLatin1(mode)});
        check(tclrun.run(script));
    }
}

TEST(ArrayFileLines, EachLineGivesTheNumberAtItsStart)
{
    const struct {
        const char *line;
        const char *value; // as PRINT shows it with NFORMAT = 1.3
    } cases[] = {
        {"0x1A", "0.000"},     {"nan", "0.000"},       {"NaN", "0.000"},       {"-nan", "0.000"},
        {"inf", "0.000"},      {"-Infinity", "0.000"}, {"2.5", "2.500"},       {"  -3e2 volts", "-300.000"},
        {"+.5", "0.500"},      {"7e", "7.000"},        {"1e+x", "1.000"},      {"12;13", "12.000"},
        {"word 5", "0.000"},   {"", "0.000"},          {"4\r", "4.000"},       {"1,5", "1.000"},
    };
    QByteArray file;
    QString script = QStringLiteral("NFORMAT = 1.3\nSET ALEN a1, 1\na1 = FILE \"numbers.txt\"\nPRINT a1[-1], \"\\n\"\n");
    QString expected = QStringLiteral("%1.000\n").arg(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        file += cases[i].line;
        if (i + 1 < std::size(cases))
            file += '\n';
        script += QStringLiteral("PRINT a1[%1], \"\\n\"\n").arg(i + 1);
        expected += QString::fromLatin1(cases[i].value) + u'\n';
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_numbers(dir, file);
    run_both_ways(dir, script, [&](const RunResult &r) {
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, expected);
    });
}

// A file with nothing in it (or nothing but UTF-8's byte-order mark) holds no line: the assignment ends
// the run with the input/output error instead of making a one-element array of 0, and the statements
// behind it do not run. A file of one line feed holds two empty lines.
TEST(ArrayFileLines, AFileWithoutALineIsRefused)
{
    const struct {
        const char *what;
        QByteArray bytes;
        bool refused;
        const char *shown; // a1's length and elements when not refused
    } cases[] = {
        {"empty", "", true, ""},
        {"only UTF-8's byte-order mark", "\xEF\xBB\xBF", true, ""},
        {"one line feed", "\n", false, "2 0 0 \n"},
        {"one number without a line end", "7", false, "1 7 \n"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_numbers(dir, c.bytes);
        const QString script = QStringLiteral("NFORMAT = 1.0\nSET ALEN a1, 3\nPRINT \"before \"\na1 = FILE \"numbers.txt\"\n"
                                              "b2 = a1[-1]\nPRINT b2, \" \"\nFOR b1 1 b2 1\nPRINT a1[b1], \" \"\nNEXT\nPRINT \"\\n\"\n");
        run_both_ways(dir, script, [&](const RunResult &r) {
            if (c.refused) {
                EXPECT_EQ(r.status, 2) << r.err.toStdString();
                EXPECT_TRUE(r.err.contains(QStringLiteral("Input Output error"))) << r.err.toStdString();
                EXPECT_EQ(r.out, QStringLiteral("before "));
            } else {
                EXPECT_EQ(r.status, 0) << r.err.toStdString();
                EXPECT_EQ(r.out, QStringLiteral("before ") + QString::fromLatin1(c.shown));
            }
        });
    }
}

} // namespace
