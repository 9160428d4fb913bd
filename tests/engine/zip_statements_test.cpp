// The archive statements through whole scripts, with python3's zipfile and unzip as the independent
// readers and writers of the archives.
#include "compile_fixture.h"
#include "tests/support/Tclrun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

// The engine's process-wide cap on extracted data, counted in bytes. The zip bomb test lowers it
// for one script and must put the old value back, or later tests in the same process would extract
// under the small cap.
extern uint64_t zip_extract_limit;

namespace {

// The status stays -1 until a finished run fills it in, so a default Result never looks like
// success.
struct Result {
    QString out;
    int status = -1;
};

// With -c, python puts the first of args at sys.argv[1]. Standard error is appended to standard
// output, so a traceback or a failed assert in the python code shows up in the compared text or
// the failure message.
Result python(const QString &code, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), code} + args);
    p.waitForFinished(60000);
    return {QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError()),
            p.exitCode()};
}

// Each entry of an archive: name, compression method, CRC check, flag bit 11, date and content.
const char *LIST = R"(
import sys, zipfile, zlib
z = zipfile.ZipFile(sys.argv[1])
pwd = sys.argv[2].encode() if len(sys.argv) > 2 else None
for i in z.infolist():
    data = z.read(i, pwd=pwd)
    assert zlib.crc32(data) == i.CRC
    print(i.filename, i.compress_type, bool(i.flag_bits & 0x800), bool(i.flag_bits & 1),
          "%04d-%02d-%02d %02d:%02d:%02d" % i.date_time, data.decode())
)";

// Each test gets a fresh fixture and so its own temporary folder, which QTemporaryDir removes at
// the end. Tests put input files there with write, name them in scripts through runIn, and check
// the results with read or an outside tool.
class ZipStatements : public ScriptFixture {
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    // Creates missing parent folders first, so names such as "src/plain.txt" work directly.
    // ASSERT_TRUE needs a function returning void and leaves only this helper: the calling test
    // goes on after a failure here.
    void write(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The marker text keeps a file that can't be opened apart from an empty one, which reads as an
    // empty array.
    QByteArray read(const QString &name)
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Replaces every "DIR" in the script, in capitals, with the temporary folder. Scripts must
    // therefore not use these three letters for anything else.
    QString runIn(const QString &script)
    {
        QString text = script;
        text.replace(QStringLiteral("DIR"), dir.path());
        return run(text);
    }
    // The file's modification time as the zip format keeps it (local time, even seconds).
    QString zipTime(const QString &name)
    {
        QDateTime t = QFileInfo(path(name)).lastModified();
        // An odd second is rounded down: 12:30:07 has 7 % 2 = 1 and becomes 12:30:06, while
        // 12:30:08 stays.
        t = t.addSecs(-(t.time().second() % 2));
        return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
};

TEST_F(ZipStatements, WrittenArchiveIsReadByZipfileAndUnzip)
{
    // The second pass finds the first pass's out.zip in place. The listing below must still show
    // exactly three entries, so opening an archive for writing has to replace the old one, not add
    // to it.
    for (const bool withPassword : {false, true}) {
        SCOPED_TRACE(withPassword ? "with password" : "without password");
        write(QStringLiteral("a.txt"), "alpha alpha alpha");
        write(QStringLiteral("b.txt"), "beta");
        const QString pw = withPassword ? QStringLiteral(", \"s3cret\"") : QString();
        // none.txt is never written, so its ZIPA covers a source that can't be read: the script
        // runs on and the archive still gets the entry "empty", without content.
        const QString out = runIn(QStringLiteral("ZIPN \"DIR/out.zip\"%1\nZIPA \"DIR/a.txt\", \"data/a.txt\"\n"
                                                 "ZIPA \"DIR/b.txt\", \"\u00fcber.txt\"\nZIPA \"DIR/none.txt\", \"empty\"\nZIPC\n")
                                      .arg(pw));
        ASSERT_EQ(ex->rterror, 0);
        EXPECT_TRUE(out.contains(QStringLiteral("none.txt"))) << out.toStdString(); // the unreadable file is told
        // The password must not leak into the printed text.
        EXPECT_FALSE(out.contains(QStringLiteral("s3cret")));
        const QString flag = withPassword ? QStringLiteral("True") : QStringLiteral("False");
        QStringList args{path(QStringLiteral("out.zip"))};
        if (withPassword)
            args << QStringLiteral("s3cret");
        const Result r = python(QString::fromUtf8(LIST), args);
        // Method 8 is deflate, and bit 11 is expected even for plain ASCII names. The entry
        // without a source has the date word 32, which zipfile splits into month (32 >> 5) & 15 =
        // 1 and day 32 & 31 = 0. The blank before its line end is print's separator ahead of the
        // empty content.
        EXPECT_EQ(r.out, QStringLiteral("data/a.txt 8 True %1 %2 alpha alpha alpha\n\u00fcber.txt 8 True %1 %3 beta\n"
                                        "empty 8 True %1 1980-01-00 00:00:00 \n")
                             .arg(flag, zipTime(QStringLiteral("a.txt")), zipTime(QStringLiteral("b.txt"))));
        QProcess unzip;
        // -t unpacks in memory and checks each CRC; -P hands over the password so that unzip
        // doesn't stop to ask for one.
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), QStringLiteral("-P"),
                                              withPassword ? QStringLiteral("s3cret") : QString(),
                                              path(QStringLiteral("out.zip"))});
        unzip.waitForFinished(60000);
        EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAll().toStdString();
    }
}

TEST_F(ZipStatements, ArchivesOfOtherToolsExtract)
{
    // zipfile writes "sub\b.txt" (a Windows name), a UTF-8 name with bit 11 and a code-page-437 name
    // without it; zip -P writes an encrypted one.
    const Result made = python(QStringLiteral(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("sub\\b.txt", "windows")
    z.writestr("gr\u00fc\u00dfe/\u03a9.txt", "utf8")
    i = zipfile.ZipInfo("d\u00e9j\u00e0.txt")
    z.writestr(i, "cp437")
    z.writestr("folder/", "")
)"),
                               {path(QStringLiteral("py.zip"))});
    ASSERT_EQ(made.status, 0) << made.out.toStdString();
    write(QStringLiteral("src/plain.txt"), "zip tool");
    QProcess zip;
    // Running zip inside src makes the entry name "plain.txt" without a folder, which the check
    // for y/plain.txt relies on.
    zip.setWorkingDirectory(path(QStringLiteral("src")));
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("pw"),
                                      path(QStringLiteral("enc.zip")), QStringLiteral("plain.txt")});
    zip.waitForFinished(60000);
    ASSERT_EQ(zip.exitCode(), 0);

    const QString out = runIn(QStringLiteral("UZIPN \"DIR/py.zip\"\nUZIPA \"DIR/x\", 1\nUZIPC\n"
                                             "UZIPN \"DIR/enc.zip\", \"pw\"\nUZIPA \"DIR/y\", 1\nUZIPC\n"));
    ASSERT_EQ(ex->rterror, 0);
    // A successful extraction prints nothing, so any message here is a failure.
    EXPECT_EQ(out, QString());
    // The backslash in the entry name has to act as a folder separator, not as a character of the
    // file name.
    EXPECT_EQ(read(QStringLiteral("x/sub/b.txt")), "windows");
    EXPECT_EQ(read(QStringLiteral("x/gr\u00fc\u00dfe/\u03a9.txt")), "utf8");
    EXPECT_EQ(read(QStringLiteral("x/d\u00e9j\u00e0.txt")), "cp437");
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("x/folder"))).isDir());
    EXPECT_EQ(read(QStringLiteral("y/plain.txt")), "zip tool");
}

TEST_F(ZipStatements, ExtractionStaysInsideTheFolder)
{
    const Result made = python(QStringLiteral(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name in ["../evil1.txt", "/tmp/../evil2.txt", "C:/evil3.txt", "a/../../evil4.txt", "..\\evil5.txt", "ok.txt"]:
        i = zipfile.ZipInfo("x")
        i.filename = name  # zipfile would clean the name otherwise
        z.writestr(i, "bad" if name != "ok.txt" else "good")
)"),
                               {path(QStringLiteral("slip.zip"))});
    ASSERT_EQ(made.status, 0) << made.out.toStdString();
    // The target lies two levels down so that an escape would land where the test can see it: from
    // in/deep, "../evil1.txt" leads to in/evil1.txt, and in "a/../../evil4.txt" the first ".."
    // only cancels "a", so the second leads to in/evil4.txt.
    const QString out = runIn(QStringLiteral("UZIPN \"DIR/slip.zip\"\nUZIPA \"DIR/in/deep\", 1\nUZIPC\n"));
    ASSERT_EQ(ex->rterror, 0);
    // One message for each of the five bad names; they neither stop the extraction of ok.txt nor
    // raise a runtime error.
    EXPECT_EQ(out.count(QStringLiteral("skipped")), 5) << out.toStdString();
    EXPECT_EQ(read(QStringLiteral("in/deep/ok.txt")), "good");
    for (const char *evil : {"in/evil1.txt", "evil2.txt", "in/evil4.txt", "in/evil5.txt", "in/deep/C:/evil3.txt"})
        EXPECT_FALSE(QFileInfo::exists(path(QString::fromLatin1(evil)))) << evil;
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil2.txt")));
}

// An empty folder, or "/" in a script without a home folder, is the folder relative names are read from
// (the script's home, as tclrun runs it): the entries land beside the script, nothing at the root.
TEST_F(ZipStatements, AnEmptyFolderExtractsBesideTheScript)
{
    // The process number makes the name unique, so a file left at the root by another run can't
    // upset the check below.
    const QString entry = QStringLiteral("kolv-uzipa-%1.txt").arg(QCoreApplication::applicationPid());
    const Result made = python(QStringLiteral("import sys, zipfile\n"
                                              "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                              "    z.writestr(sys.argv[2], 'top')\n"
                                              "    z.writestr('sub/b.txt', 'below')\n"),
                               {path(QStringLiteral("e.zip")), entry});
    ASSERT_EQ(made.status, 0) << made.out.toStdString();
    tclrun_support::Tclrun tclrun(dir);
    // The archive is named relative to the script's home, so this script goes through tclrun and
    // not through runIn, which would put in absolute paths.
    const auto r = tclrun.run(QStringLiteral("UZIPN \"e.zip\"\nUZIPA \"\", 1\nUZIPC\nEND\n"));
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(read(entry), "top");
    EXPECT_EQ(read(QStringLiteral("sub/b.txt")), "below");
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/") + entry));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/sub/b.txt")));
}

TEST_F(ZipStatements, OverwriteOperandDecidesAboutExistingFiles)
{
    write(QStringLiteral("new.txt"), "new");
    runIn(QStringLiteral("ZIPN \"DIR/o.zip\"\nZIPA \"DIR/new.txt\", \"f.txt\"\nZIPC\n"));
    write(QStringLiteral("t/f.txt"), "old");
    // Operand 0 has to be tried first: once operand 1 has replaced the file, "old" is gone and
    // keeping it could no longer be shown.
    runIn(QStringLiteral("UZIPN \"DIR/o.zip\"\nUZIPA \"DIR/t\", 0\nUZIPC\n"));
    EXPECT_EQ(read(QStringLiteral("t/f.txt")), "old");
    runIn(QStringLiteral("UZIPN \"DIR/o.zip\"\nUZIPA \"DIR/t\", 1\nUZIPC\n"));
    EXPECT_EQ(read(QStringLiteral("t/f.txt")), "new");
}

TEST_F(ZipStatements, FailuresAreToldAndNeverEndTheRun)
{
    write(QStringLiteral("a.txt"), "a");
    struct Case {
        const char *script;
        const char *printed; // a part of the print window's text, or "" for nothing printed
    } cases[] = {
        {"ZIPA \"DIR/a.txt\", \"a\"\nZIPC\nUZIPA \"DIR\", 1\nUZIPC", ""},    // nothing open: nothing done
        {"UZIPN \"DIR/missing.zip\"\nUZIPA \"DIR/m\", 1\nUZIPC", "cannot open"},
        {"ZIPN \"DIR/no/such/folder/x.zip\"\nZIPA \"DIR/a.txt\", \"a\"\nZIPC", "cannot create"},
        {"ZIPN \"DIR/w.zip\"\nUZIPA \"DIR/m\", 1\nUZIPC", ""},                 // the wrong kind: nothing
    };
    // The cases share one fixture, so an archive state left behind by one script would show in the
    // next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        const QString out = runIn(QString::fromUtf8(c.script) + QLatin1Char('\n'));
        EXPECT_EQ(ex->rterror, 0);
        if (*c.printed)
            EXPECT_TRUE(out.contains(QString::fromUtf8(c.printed))) << out.toStdString();
        else
            EXPECT_EQ(out, QString());
    }
    // Two of the cases name this folder as their target; a failed extraction must not even create
    // it.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("m"))));
}

TEST_F(ZipStatements, PasswordBeyondAsciiIsRefused)
{
    write(QStringLiteral("a.txt"), "a");
    for (const char *script : {"ZIPN \"DIR/p.zip\", \"gr\xc3\xbc\xc3\x9f\"\n", "UZIPN \"DIR/p.zip\", \"\xc3\xa9\"\n"}) {
        runIn(QString::fromUtf8(script));
        // Unlike a missing archive, which leaves rterror at 0, a bad password is a runtime error.
        // p.zip doesn't exist for the second script either, so the password error has to win over
        // the failure to open.
        EXPECT_EQ(ex->rterror, RT_PARAM_ERROR) << script;
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("p.zip"))));
}

TEST_F(ZipStatements, ArchiveLeftOpenIsFinished)
{
    write(QStringLiteral("a.txt"), "first");
    write(QStringLiteral("b.txt"), "second");
    // The first archive is replaced by a second one, which the end of the run leaves open.
    runIn(QStringLiteral("ZIPN \"DIR/1.zip\"\nZIPA \"DIR/a.txt\", \"a\"\nZIPN \"DIR/2.zip\"\nZIPA \"DIR/b.txt\", \"b\"\n"));
    ASSERT_EQ(ex->rterror, 0);
    // zipfile finds the names through the directory at the archive's end, so a listing proves that
    // the archive was completed and not just begun.
    const char *names = "import sys, zipfile\nprint(zipfile.ZipFile(sys.argv[1]).namelist())";
    EXPECT_EQ(python(QString::fromUtf8(names), {path(QStringLiteral("1.zip"))}).out, QStringLiteral("['a']\n"));
    EXPECT_EQ(python(QString::fromUtf8(names), {path(QStringLiteral("2.zip"))}).out, QStringLiteral("['b']\n"));
}

TEST_F(ZipStatements, WrongPasswordAndZipBombLeaveNoFile)
{
    // 5 << 20 is 5242880 zero bytes, which deflate to a few kilobytes: a small archive whose
    // content is five times the cap of 1 << 20 = 1048576 set below.
    const Result made = python(QStringLiteral("import sys, zipfile\n"
                                              "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                              "    z.writestr('zeros.bin', bytes(5 << 20))\n"),
                               {path(QStringLiteral("bomb.zip"))});
    ASSERT_EQ(made.status, 0) << made.out.toStdString();
    const uint64_t saved = zip_extract_limit;
    zip_extract_limit = 1 << 20;
    const QString out = runIn(QStringLiteral("UZIPN \"DIR/bomb.zip\"\nUZIPA \"DIR/b\", 1\nUZIPC\n"));
    // Restored before the checks, so their outcome can't leave the small cap in force.
    zip_extract_limit = saved;
    EXPECT_TRUE(out.contains(QStringLiteral("more than 1 MB"))) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("b/zeros.bin"))));

    write(QStringLiteral("s.txt"), QByteArray(10000, 'x'));
    // The traditional zip encryption checks a password against very little data, so about one
    // wrong password in 256 passes at first and fails only while unpacking or at the CRC. In
    // either case no file may remain.
    runIn(QStringLiteral("ZIPN \"DIR/s.zip\", \"right\"\nZIPA \"DIR/s.txt\", \"s.txt\"\nZIPC\n"
                         "UZIPN \"DIR/s.zip\", \"wrong\"\nUZIPA \"DIR/w\", 1\nUZIPC\n"));
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("w/s.txt"))));
}

} // namespace
