// The two-operand APPEND of a file onto itself, through tclrun as a user runs a script: the file gets its
// own bytes once more (ABC becomes ABCABC), whatever name the second operand gives it, and however large
// it is; python reads the result.
#include "tests/support/FileOracle.h"
#include "tests/support/Tclrun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using tclrun_support::Tclrun;

TEST(AppendTclrun, AFileAppendedOntoItselfHoldsItsBytesTwice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Larger than what is copied at a time, so that a copy reading what it writes would never end.
    const QByteArray large = python(QStringLiteral("import sys; sys.stdout.buffer.write(bytes((i * 7 + i // 251) % 256 "
                                                   "for i in range(300007)))"));
    ASSERT_EQ(large.size(), 300007);
    const struct {
        const char *what;
        QByteArray bytes;
        const char *destination; // the second operand; "same.txt" names the file as the first does
    } cases[] = {
        {"three letters", "ABC", "same.txt"},
        {"by a second name (a hard link)", "ABC\r\n", "link.txt"},
        {"by another spelling of its path", "x", "sub/../same.txt"},
        {"larger than one piece of the copy", large, "same.txt"},
        {"empty", "", "same.txt"},
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("same.txt"));
        QFile::remove(path);
        QFile::remove(dir.filePath(QStringLiteral("link.txt")));
        writeFile(path, c.bytes);
        writeFile(dir.filePath(QStringLiteral("original")), c.bytes);
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath(QStringLiteral("link.txt"))).constData()), 0);
        Tclrun tclrun(dir);
        const auto r = tclrun.run(QStringLiteral("APPEND \"same.txt\", \"%1\"\nPRINT \"done\"\n").arg(QLatin1String(c.destination)));
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, QStringLiteral("done"));
        // python's reading of the file: its length, and whether it is the old bytes twice over.
        const QByteArray verdict = python(QStringLiteral("import sys; d = open(sys.argv[1], 'rb').read(); "
                                                         "o = open(sys.argv[2], 'rb').read(); print(len(d), d == o + o)"),
                                          {}, {path, dir.filePath(QStringLiteral("original"))});
        EXPECT_EQ(verdict, QByteArray::number(2 * c.bytes.size()) + " True\n");
        EXPECT_EQ(readFile(dir.filePath(QStringLiteral("link.txt"))).size(), 2 * c.bytes.size()) << "one file under both names";
    }
}

} // namespace
