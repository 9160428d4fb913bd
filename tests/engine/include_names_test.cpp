// Where INCLUDE reads its file from, through tclrun as a user runs a script: a name beginning with "/"
// lies in the script's folder first, whatever folders the machine has at its root, and is an absolute path
// of this machine only when the script's folder has no such file; "paket" names lie in the program folder
// (a copy of tclrun in a folder of the test's own) and go on by the same rule.
#include "tests/support/Tclrun.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using tclrun_support::Tclrun;

void write_all(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// An include file that says where it was read from.
QByteArray saying(const char *where)
{
    return QByteArray("PRINT \"") + where + "\\n\"\n";
}

TEST(IncludeNames, SlashNamesLieInTheScriptsFolderFirst)
{
    // The program folder lies in the build folder, where a hard link to tclrun can be made (a copy
    // elsewhere); the script's folder beside it, so that "../" from either reaches the same parent.
    QTemporaryDir root(testpaths::binaryPath(QStringLiteral("/include-names-XXXXXX")));
    ASSERT_TRUE(root.isValid());
    const QString parent = root.path();
    const QString program = parent + QStringLiteral("/prog/tclrun");
    ASSERT_TRUE(QDir().mkpath(parent + QStringLiteral("/prog")));
    if (::link(QFile::encodeName(tclrun_support::tclrun_path).constData(), QFile::encodeName(program).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(tclrun_support::tclrun_path, program));
    }
    QTemporaryDir home(parent + QStringLiteral("/home-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    // A folder of this machine outside the script's folder, named by its absolute path.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString abs = elsewhere.path();

    // "/usr" exists at the root of every machine these tests run on; the script's folder has its own usr.
    ASSERT_TRUE(QFileInfo(QStringLiteral("/usr")).isDir());
    write_all(home.filePath(QStringLiteral("usr/inc.tcl")), saying("the script's usr"));
    write_all(abs + QStringLiteral("/only.tcl"), saying("this machine's file"));
    write_all(abs + QStringLiteral("/both.tcl"), saying("this machine's copy"));
    write_all(home.path() + abs + QStringLiteral("/both.tcl"), saying("the script's copy"));
    write_all(parent + QStringLiteral("/prog/inc1.tcl"), saying("the program folder"));
    write_all(parent + QStringLiteral("/prog/lib/inc2.tcl"), saying("the program folder's lib"));
    write_all(parent + QStringLiteral("/up.tcl"), saying("above the program folder"));
    write_all(parent + QStringLiteral("/side.tcl"), saying("above the script's folder"));

    const struct {
        QString name;
        const char *out; // what the included file printed; nullptr: not found
    } cases[] = {
        {QStringLiteral("/usr/inc.tcl"), "the script's usr"},
        {abs + QStringLiteral("/both.tcl"), "the script's copy"},
        {abs + QStringLiteral("/only.tcl"), "this machine's file"},
        {QStringLiteral("/usr/none.tcl"), nullptr},
        {QStringLiteral("../side.tcl"), "above the script's folder"},
        {QStringLiteral("paketinc1.tcl"), "the program folder"},
        {QStringLiteral("paket/inc1.tcl"), "the program folder"},
        {QStringLiteral("paket/lib/inc2.tcl"), "the program folder's lib"},
        {QStringLiteral("paketlib/inc2.tcl"), "the program folder's lib"},
        {QStringLiteral("paket../up.tcl"), "above the program folder"},
        // After "paket" a "/" name never leaves the program folder for the machine's root.
        {QStringLiteral("paket") + abs + QStringLiteral("/only.tcl"), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        Tclrun tclrun(home);
        tclrun.setProgram(program);
        const auto r = tclrun.run(QStringLiteral("INCLUDE \"%1\"\nPRINT \"end\\n\"\n").arg(c.name));
        if (c.out) {
            EXPECT_EQ(r.status, 0) << r.err.toStdString();
            EXPECT_EQ(r.out, QString::fromUtf8(c.out) + QStringLiteral("\nend\n"));
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, QString());
            EXPECT_TRUE(r.err.contains(QStringLiteral("Subfile '%1' not found").arg(c.name))) << r.err.toStdString();
        }
    }
}

} // namespace
