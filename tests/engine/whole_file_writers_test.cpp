// Statements that write a whole file (STORE, XLSW, the archive statements) when the disk fills, the
// folder refuses or the run ends early: the file already there stays whole until the new one is
// complete, nothing is left behind, and the failure is told in the print window in the system's words.
// Archives are checked with python3's zipfile as the independent reader and writer.
#include "file_fixture.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/TmpfsMount.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstring>

namespace {

QString python_run(const QString &code, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), code} + args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// The names in an archive as zipfile reads them, after its own CRC check of every entry.
QString zip_names(const QString &path)
{
    return python_run(QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                                     "assert z.testzip() is None\nprint(' '.join(z.namelist()))"),
                      {path})
        .trimmed();
}

class WholeFileWriters : public FileScript {
protected:
    // The system's words for a write beyond the file size limit, which stands in for a full disk.
    static QString too_large() { return QString::fromLocal8Bit(std::strerror(EFBIG)); }
    QStringList files() const { return dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name); }
    // A file of n bytes that does not compress.
    void noise(const char *name, int n)
    {
        QByteArray b(n, 0);
        uint32_t x = 12345;
        for (char &c : b) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 24);
        }
        put(name, b);
    }
};

TEST_F(WholeFileWriters, StoreKeepsTheOldFileAndTellsAFailure)
{
    put("v.plist", "the store of an earlier run");
    QString out;
    {
        FileSizeLimit full(4096);
        ASSERT_TRUE(full.ok());
        out = runIn("SET ALEN a1, 2000\nSTORE \"/v.plist\", 65536*1+2\nPRINT \"on\"\n");
    }
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_EQ(out, QStringLiteral("STORE: cannot write ") + at("v.plist") + QStringLiteral(": ") + too_large() +
                       QStringLiteral("\non"));
    EXPECT_EQ(get("v.plist"), "the store of an earlier run");
    EXPECT_EQ(files(), QStringList{"v.plist"});

    out = runIn("STORE \"/missing/v.plist\"\n");
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_TRUE(out.startsWith(QStringLiteral("STORE: cannot write ") + at("missing/v.plist") + QStringLiteral(": ")))
        << out.toStdString();
    // Nothing to write (an undefined array) is no failure to tell.
    EXPECT_EQ(runIn("STORE \"/u.plist\", 65536*5+2\n"), QString());
}

TEST_F(WholeFileWriters, XlswKeepsTheOldFileAndTellsAFailure)
{
    put("r.xls", "the workbook of an earlier run");
    QString out;
    {
        FileSizeLimit full(4096);
        ASSERT_TRUE(full.ok());
        out = runIn("XLSC 1\nFOR b1 1 400 1\nXLSS b1, 1 = \"a cell of text that takes room\"\nNEXT\n"
                    "XLSW \"/r.xls\"\nPRINT \"on\"\n");
    }
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_EQ(out, QStringLiteral("XLSW: cannot write ") + at("r.xls") + QStringLiteral(": ") + too_large() +
                       QStringLiteral("\non"));
    EXPECT_EQ(get("r.xls"), "the workbook of an earlier run");
    EXPECT_EQ(files(), QStringList{"r.xls"});

    out = runIn("XLSC 1\nXLSW \"/missing/r.xls\"\n");
    EXPECT_TRUE(out.startsWith(QStringLiteral("XLSW: cannot write ") + at("missing/r.xls") + QStringLiteral(": ")))
        << out.toStdString();
    EXPECT_EQ(runIn("XLSC 1\nXLSW \"/r.xls\"\n"), QString());
    EXPECT_EQ(get("r.xls").left(4), QByteArray("\xD0\xCF\x11\xE0")) << "a workbook now";
}

// ZIPN never empties the archive already at the name: the new one is built beside it and takes its
// place at ZIPC (or the run's end) only when it is whole.
TEST_F(WholeFileWriters, ZipnKeepsTheOldArchiveUntilTheNewOneIsWhole)
{
    python_run(QStringLiteral("import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                              "    z.writestr('old.txt', 'old')\n"),
               {at("keep.zip")});
    const QByteArray old = get("keep.zip");
    ASSERT_EQ(zip_names(at("keep.zip")), "old.txt");
    put("a.txt", "alpha");

    // A run that ends in an error before anything was added.
    runIn("ZIPN \"/keep.zip\"\nRESTORE \"/missing.plist\"\nZIPC\n");
    EXPECT_EQ(ex->rterror, RT_FILE_ERROR);
    EXPECT_EQ(get("keep.zip"), old);
    EXPECT_EQ(files(), (QStringList{"a.txt", "keep.zip"}));

    // A disk that fills while the entry is written.
    noise("big.bin", 200000);
    QString out;
    {
        FileSizeLimit full(65536);
        ASSERT_TRUE(full.ok());
        out = runIn("ZIPN \"/keep.zip\"\nZIPA \"/big.bin\", \"big.bin\"\nZIPC\nPRINT \"on\"\n");
    }
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_TRUE(out.contains(QStringLiteral("ZIPC: the archive ") + at("keep.zip") + QStringLiteral(" was not written: ") +
                             too_large()))
        << out.toStdString();
    EXPECT_TRUE(out.endsWith("on")) << out.toStdString();
    EXPECT_EQ(get("keep.zip"), old);
    EXPECT_EQ(files(), (QStringList{"a.txt", "big.bin", "keep.zip"}));

    // A whole archive replaces the old one at ZIPC, and one left open at the run's end.
    EXPECT_EQ(runIn("ZIPN \"/keep.zip\"\nZIPA \"/a.txt\", \"a.txt\"\nZIPC\n"), QString());
    EXPECT_EQ(zip_names(at("keep.zip")), "a.txt");
    runIn("ZIPN \"/keep.zip\"\nZIPA \"/a.txt\", \"b.txt\"\n");
    EXPECT_EQ(zip_names(at("keep.zip")), "b.txt");
    EXPECT_EQ(files(), (QStringList{"a.txt", "big.bin", "keep.zip"}));
}

// UZIPA checks every entry's way into the folder before it creates anything, refuses an archive that
// would leave the disk without a safe margin, tells a full disk as a full disk, and an archive cut
// inside its end record as such.
TEST_F(WholeFileWriters, UzipaStaysInsideAndTellsWhatWentWrong)
{
    // A link in the target folder that points out of it.
    ASSERT_TRUE(dir.mkpath("t"));
    ASSERT_TRUE(dir.mkpath("outside"));
    ASSERT_TRUE(QFile::link(at("outside"), at("t/link")));
    python_run(QStringLiteral("import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                              "    z.writestr('link/sub/deeper/x.txt', 'x')\n"
                              "    z.writestr('link/', '')\n"
                              "    z.writestr('ok/y.txt', 'y')\n"),
               {at("links.zip")});
    QString out = runIn("UZIPN \"/links.zip\"\nUZIPA \"/t\", 1\nUZIPC\n");
    EXPECT_EQ(out.count(QStringLiteral("(outside the folder)")), 2) << out.toStdString();
    EXPECT_TRUE(QDir(at("outside")).isEmpty()) << "no folder is made through the link";
    EXPECT_EQ(get("t/ok/y.txt"), "y");

    // Entries that claim more than any disk holds: refused before anything is written.
    python_run(QStringLiteral(R"(
import sys, struct, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(3000):
        z.writestr('e%d.bin' % i, 'e')
b = bytearray(open(sys.argv[1], 'rb').read())
at = b.find(b'PK\x01\x02')
while at >= 0:
    struct.pack_into('<I', b, at + 24, 0xFFFFFFF0)
    at = b.find(b'PK\x01\x02', at + 4)
open(sys.argv[1], 'wb').write(b)
)"),
               {at("claims.zip")});
    out = runIn("UZIPN \"/claims.zip\"\nUZIPA \"/c\", 1\nUZIPC\n");
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_TRUE(out.startsWith("UZIPA: disk full: the archive unpacks to 12884901840000 bytes")) << out.toStdString();
    EXPECT_TRUE(!exists("c") || QDir(at("c")).isEmpty());

    // A write that fails is the disk's failure, not the archive's.
    noise("big.bin", 100000);
    runIn("ZIPN \"/big.zip\"\nZIPA \"/big.bin\", \"big.bin\"\nZIPC\n");
    {
        FileSizeLimit full(16384);
        ASSERT_TRUE(full.ok());
        out = runIn("UZIPN \"/big.zip\"\nUZIPA \"/u\", 1\nUZIPC\n");
    }
    EXPECT_EQ(out, QStringLiteral("UZIPA: cannot write ") + at("u/big.bin") + QStringLiteral(": ") + too_large() +
                       QStringLiteral("; extraction ends\n"));
    EXPECT_TRUE(QDir(at("u")).isEmpty());

    // An archive cut inside its end record.
    QByteArray cut = get("big.zip");
    cut.chop(10);
    put("cut.zip", cut);
    out = runIn("UZIPN \"/cut.zip\"\nUZIPA \"/v\", 1\nUZIPC\n");
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_TRUE(out.startsWith(QStringLiteral("UZIPN: cannot open the archive ") + at("cut.zip"))) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(at("v/big.bin")));
}

// AEXPORT and FCOPY on a disk that fills: the file already there stays whole, the failure is the
// statements' file error, and no work file is left.
TEST_F(WholeFileWriters, AexportAndFcopyKeepTheOldFileAndFail)
{
    noise("source.bin", 20000);
    const struct {
        const char *what;
        const char *target;
        const char *script;
    } cases[] = {
        {"AEXPORT", "a.txt", "SET ALEN a1, 3000\nAEXPORT \"/a.txt\", 1\nPRINT \"on\"\n"},
        {"FCOPY", "copy.bin", "FCOPY \"/source.bin\", \"/copy.bin\"\nPRINT \"on\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        put(c.target, "the file of an earlier run");
        QString out;
        {
            FileSizeLimit full(4096);
            ASSERT_TRUE(full.ok());
            out = runIn(c.script);
        }
        EXPECT_EQ(ex->rterror, RT_FILE_ERROR);
        EXPECT_FALSE(out.contains("on"));
        EXPECT_EQ(get(c.target), "the file of an earlier run");
        EXPECT_EQ(files(), (QStringList{QString::fromUtf8(c.target), "source.bin"}));
        // With room the new file replaces the old one.
        EXPECT_EQ(runIn(c.script), "on");
        EXPECT_GT(get(c.target).size(), 4096);
        QFile::remove(at(c.target));
    }
}

// A run killed while it wrote (kill -9 in XLSW or ZIPA) leaves its work file beside the destination; the
// next write of that destination removes it. A work file of a program still running stays.
TEST_F(WholeFileWriters, TheNextWriteRemovesStaleWorkFiles)
{
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(ended.waitForStarted(10000));
    const QString dead = QString::number(ended.processId());
    ASSERT_TRUE(ended.waitForFinished(10000));
    const QString stale[] = {QStringLiteral("r.xls.") + dead + QStringLiteral("-aB3xYz.part"),
                             QStringLiteral("k.zip.") + dead + QStringLiteral("-Qq0000.part"),
                             QStringLiteral("v.plist.") + dead + QStringLiteral("-zzzzzz.part")};
    for (const QString &name : stale)
        writeFile(at(name), QByteArray(70000, 'x'));
    // Process 1 always runs: its work file is no leftover.
    writeFile(at("r.xls.1-abcdef.part"), "still being written");
    put("a.txt", "alpha");

    EXPECT_EQ(runIn("XLSC 1\nXLSS 1, 1 = \"x\"\nXLSW \"/r.xls\"\n"
                    "ZIPN \"/k.zip\"\nZIPA \"/a.txt\", \"a.txt\"\nZIPC\n"
                    "SET ALEN a1, 2\nSTORE \"/v.plist\", 65536*1+2\n"),
              QString());
    EXPECT_EQ(files(), (QStringList{"a.txt", "k.zip", "r.xls", "r.xls.1-abcdef.part", "v.plist"}));
    EXPECT_EQ(zip_names(at("k.zip")), "a.txt");
}

// A really full disk (a small tmpfs filled to the last byte; only where the tests may mount one): the
// writes fail with the system's "No space left on device", the files there stay whole and the failure is
// told as each statement tells it.
TEST_F(WholeFileWriters, OnAFullTmpfsNothingIsLost)
{
    TmpfsMount disk;
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const auto putOn = [&](const QString &name, const QByteArray &bytes) { writeFile(disk.filePath(name), bytes); };
    putOn(QStringLiteral("v.plist"), "the store of an earlier run");
    putOn(QStringLiteral("r.xls"), "the workbook of an earlier run");
    putOn(QStringLiteral("a.txt"), "the export of an earlier run");
    putOn(QStringLiteral("copy.bin"), "the copy of an earlier run");
    noise("source.bin", 20000);
    ASSERT_TRUE(QFile::copy(at("source.bin"), disk.filePath(QStringLiteral("source.bin"))));
    ASSERT_TRUE(disk.fill());
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const QString base = QStringLiteral("DEFINE PATH \"%1\"\n").arg(disk.path());

    QString out = run(base + QStringLiteral("SET ALEN a1, 2000\nSTORE \"/v.plist\", 65536*1+2\n"
                                            "XLSC 1\nFOR b1 1 400 1\nXLSS b1, 1 = \"a cell of text that takes room\"\nNEXT\n"
                                            "XLSW \"/r.xls\"\nPRINT \"on\"\n"));
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_EQ(out, QStringLiteral("STORE: cannot write ") + disk.filePath(QStringLiteral("v.plist")) + QStringLiteral(": ") +
                       full + QStringLiteral("\nXLSW: cannot write ") + disk.filePath(QStringLiteral("r.xls")) +
                       QStringLiteral(": ") + full + QStringLiteral("\non"));
    run(base + QStringLiteral("SET ALEN a1, 3000\nAEXPORT \"/a.txt\", 1\n"));
    EXPECT_EQ(ex->rterror, RT_FILE_ERROR);
    run(base + QStringLiteral("FCOPY \"/source.bin\", \"/copy.bin\"\n"));
    EXPECT_EQ(ex->rterror, RT_FILE_ERROR);

    EXPECT_EQ(readFile(disk.filePath(QStringLiteral("v.plist"))), "the store of an earlier run");
    EXPECT_EQ(readFile(disk.filePath(QStringLiteral("r.xls"))), "the workbook of an earlier run");
    EXPECT_EQ(readFile(disk.filePath(QStringLiteral("a.txt"))), "the export of an earlier run");
    EXPECT_EQ(readFile(disk.filePath(QStringLiteral("copy.bin"))), "the copy of an earlier run");
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{".filler", "a.txt", "copy.bin", "r.xls", "source.bin", "v.plist"}));
}

} // namespace
