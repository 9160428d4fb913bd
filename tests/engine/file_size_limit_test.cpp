// tclrun under a file size limit (ulimit -f), started as a user's shell starts it with the system's
// default for the limit's signal: a write past the limit is a file error the run tells (status 2, with the
// reason where the statement gives one), never the end of the program by a signal, and the file that was
// there stays as it was.
#include "tests/support/Tclrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

using tclrun_support::Tclrun;

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(UlimitFileSize, AWritePastTheLimitIsAToldFileError)
{
    const struct {
        const char *what;
        const char *script;
        const char *file; // the file the script writes
        const char *line; // the line of the failing statement
        QString told;     // printed before the error
    } cases[] = {
        {"AEXPORT of a large array", "SET ALEN a1, 200000\na1 = 1.25\nAEXPORT \"big.txt\", 1\nPRINT \"not reached\\n\"\n",
         "big.txt", "3", QStringLiteral("AEXPORT: cannot write big.txt: %1\n").arg(QString::fromLocal8Bit(std::strerror(EFBIG)))},
        {"OUTPUT of many lines",
         "OUTPUT \"big.txt\"\nFOR b1 1 20000 1\nSAVE \"a line of the output file, long enough\", b1, ENDLINE\nNEXT\n"
         "PRINT \"not reached\\n\"\n",
         "big.txt", "3", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QString::fromLatin1(c.file));
        {
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("the file of an earlier run\n");
        }
        Tclrun tclrun(dir);
        // 100 blocks of 1 KiB; env gives tclrun the signal's default disposition whatever the test
        // process inherited, as a login shell would.
        tclrun.setLauncher({QStringLiteral("/bin/bash"), QStringLiteral("-c"),
                            QStringLiteral("ulimit -f 100 && exec env --default-signal=XFSZ \"$0\" \"$@\"")});
        const auto r = tclrun.run(QString::fromLatin1(c.script));
        EXPECT_EQ(r.status, 2) << "ended by a signal when -1: " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("near line: %1!").arg(QLatin1String(c.line)))) << r.err.toStdString();
        EXPECT_EQ(r.out, c.told);
        EXPECT_LE(QFileInfo(file).size(), 100 * 1024);
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left, (QStringList{QString::fromLatin1(c.file), QStringLiteral("run.tcl")}))
            << "no work file is left behind";
        if (QLatin1String(c.what).startsWith(QLatin1String("AEXPORT"))) {
            EXPECT_EQ(read_all(file), "the file of an earlier run\n") << "a replaced file stays as it was";
        }
    }
}

} // namespace
