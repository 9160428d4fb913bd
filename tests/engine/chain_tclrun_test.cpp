// CHAIN through tclrun as a user runs a chain of scripts: the home path each link gets by bit 1 of the
// chain's option (the first script's folder, also behind a link that had a folder of its own), and a chain
// to something that is no script file (a device node made in the test's folder) told and not read.
#include "tests/support/DeviceNode.h"
#include "tests/support/Tclrun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using tclrun_support::Tclrun;

void write_all(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The first script -> sub/chain2.tcl -> sub/chain3.tcl -> sub/chain4.tcl, each link chained with its own
// option; every link prints its number and home path, and the last also reads a file by a relative name
// (from its home folder). A link chained without bit 1 has the sub folder as its home.
TEST(ChainLinks, BitOneGivesTheFirstScriptsHome)
{
    const struct {
        int second, third, fourth; // the options of the three CHAIN statements
        const char *homes[4];      // "" the first script's folder, "sub" the sub folder
    } cases[] = {
        {0, 2, 0, {"", "sub", "", "sub"}},
        {0, 3, 2, {"", "sub", "", ""}},
        {2, 2, 2, {"", "", "", ""}},
        {0, 0, 2, {"", "sub", "sub", ""}},
        {0, 0, 0, {"", "sub", "sub", "sub"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.second) + " " + std::to_string(c.third) + " " + std::to_string(c.fourth));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString home = dir.path();
        const QString sub = home + QStringLiteral("/sub");
        ASSERT_TRUE(QDir().mkpath(sub));
        // Every link names the next by its absolute path, so only the home path differs between cases.
        write_all(sub + QStringLiteral("/chain2.tcl"),
                  QStringLiteral("PRINT \"2 \" + HPATH + \"\\n\"\nCHAIN \"%1/chain3.tcl\", %2\n").arg(sub).arg(c.third).toUtf8());
        write_all(sub + QStringLiteral("/chain3.tcl"),
                  QStringLiteral("PRINT \"3 \" + HPATH + \"\\n\"\nCHAIN \"%1/chain4.tcl\", %2\n").arg(sub).arg(c.fourth).toUtf8());
        write_all(sub + QStringLiteral("/chain4.tcl"),
                  "NFORMAT = 1.0\nPRINT \"4 \" + HPATH + \"\\n\"\nSET ALEN a1, 1\na1 = FILE \"where.txt\"\nPRINT a1[1], \"\\n\"\n");
        write_all(home + QStringLiteral("/where.txt"), "1\n");
        write_all(sub + QStringLiteral("/where.txt"), "2\n");
        Tclrun tclrun(dir);
        const auto r = tclrun.run(QStringLiteral("PRINT \"1 \" + HPATH + \"\\n\"\nCHAIN \"%1/chain2.tcl\", %2\n")
                                      .arg(sub)
                                      .arg(c.second));
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        QString expected;
        for (int link = 0; link < 4; ++link)
            expected += QStringLiteral("%1 %2\n").arg(link + 1).arg(*c.homes[link] ? sub : home);
        expected += *c.homes[3] ? QStringLiteral("2\n") : QStringLiteral("1\n");
        EXPECT_EQ(r.out, expected);
    }
}

// A chain to a device node (reading it would never end) or to a folder is not followed: the starter's
// alert names it, the run ends with status 2, and what ran before stays printed.
TEST(ChainLinks, AChainToSomethingThatIsNoScriptIsTold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.path();
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/folder.tcl")));
    const DeviceNode zero(home + QStringLiteral("/zero.tcl"));
    for (const char *name : {"folder.tcl", "zero.tcl"}) {
        SCOPED_TRACE(name);
        if (QLatin1String(name) == QLatin1String("zero.tcl") && !zero.made())
            GTEST_SKIP() << zero.why();
        for (const char *mode : {"", "--plain-interpreter"}) {
            SCOPED_TRACE(mode);
            Tclrun tclrun(dir);
            if (*mode)
                tclrun.setOptions({QString::fromLatin1(mode)});
            const auto r = tclrun.run(QStringLiteral("PRINT \"before\\n\"\nCHAIN \"%1/%2\"\nPRINT \"not reached\\n\"\n")
                                          .arg(home, QLatin1String(name)));
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, QStringLiteral("before\n"));
            EXPECT_EQ(r.err, QStringLiteral("ALERT chain path not loaded | %1/%2\n").arg(home, QLatin1String(name)));
        }
    }
}

} // namespace
