/*
 * Checks how preferences travel between a Preferences value, a list of eleven strings and a
 * property list file. The number readers come first, then prefs::entries and prefs::apply, which
 * map values to list positions, and last prefs::load and prefs::save on files in a temporary
 * folder. The order of the strings is the file format, so a moved entry would misread stored
 * files. Load results tell apart a file that was read, missing, damaged or refused, and each
 * leaves different traces on disk.
 */
#include "shell/preferences.h"
#include "engine/plist.h"
#include "shell_test_support.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <functional>

namespace {

QStringList readEntries(const QString &path)
{
    // An unreadable file becomes a one-entry list that matches no expected one, so the comparison
    // fails with a readable message.
    auto list = plist::readStringArray(readFile(path));
    return list ? *list : QStringList{QStringLiteral("<unreadable>")};
}

} // namespace

TEST(PreferencesTest, LeadingIntegerAndHexReadTheWayStoredFilesNeed)
{
    struct Case {
        const char *text;
        int32_t value;
    };
    // Reading skips leading blanks, takes a sign and stops at the first character that is no
    // digit: "1e3" gives 1 and "18.000000" gives 18. No digits give 0, and numbers too large stop
    // at the int32_t limits instead of wrapping.
    const Case cases[] = {{"18", 18},        {"18.000000", 18}, {"4.000000", 4}, {"  -3x", -3}, {"+7", 7},
                          {"", 0},           {"abc", 0},        {"12abc", 12},   {"1e3", 1},
                          {"99999999999999999999999", INT32_MAX}, {"-99999999999", INT32_MIN}};
    for (const Case &c : cases)
        EXPECT_EQ(prefs::leadingInteger(QString::fromLatin1(c.text)), c.value) << c.text;

    struct HexCase {
        const char *text;
        bool ok;
        uint32_t value;
    };
    // The 0x is optional and text after the digits is ignored, but at least one digit is needed,
    // so "0x" alone fails.
    const HexCase hex[] = {{"0x0000abcd", true, 0xabcd}, {"0XFFFFFFFF", true, 0xffffffff}, {"1f", true, 0x1f},
                           {" 0x12zz", true, 0x12},       {"", false, 0},                 {"0x", false, 0},
                           {"zz", false, 0}};
    for (const HexCase &c : hex) {
        // The 77 is a marker: a failed parse must leave the caller's variable untouched.
        uint32_t v = 77;
        EXPECT_EQ(prefs::parseHex32(QString::fromLatin1(c.text), v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 77u) << c.text;
    }
}

TEST(PreferencesTest, EntriesWriteEmptyValuesAsWordsThatReadBackAsTheWords)
{
    Preferences p;
    p.fontname.clear();
    p.fontsize = 14;
    p.maxbaud = 5;
    p.docolorize = 1;
    p.reserved1 = 0xdeadbeef;
    const QStringList e = prefs::entries(p);
    // An empty font name is written as Helvetica, an empty port as noport and empty paths as
    // nopath. The definition file, eighth in the list, stays an empty string.
    EXPECT_EQ(e, (QStringList{"Helvetica", "14", "noport", "5", "nopath", "nopath", "nopath", "", "1",
                              "0xdeadbeef", "0x00000000"}));

    Preferences back;
    // A stale value shows that apply really overwrites the port, with the word itself and not with
    // an empty string.
    back.sport1 = QStringLiteral("stale");
    prefs::apply(e, back);
    EXPECT_EQ(back.sport1, QStringLiteral("noport"));
    EXPECT_EQ(back.progpath, QStringLiteral("nopath"));
    EXPECT_EQ(back.progpath1, QStringLiteral("nopath"));
    EXPECT_EQ(back.tcpurl, QStringLiteral("nopath"));
    EXPECT_EQ(back.fontsize, 14);
    EXPECT_EQ(back.maxbaud, 5);
    EXPECT_EQ(back.reserved1, 0xdeadbeefu);
}

TEST(PreferencesTest, OutOfRangeNumbersAreHeldToTheirValuesRange)
{
    Preferences p;
    // Values are clamped, not cut to fewer bits: 70000 cut to 16 bits would be 4464, and 256 cut
    // to 8 bits would turn colouring off.
    prefs::apply({"F", "70000", "", "-3", "", "", "", "", "256"}, p);
    EXPECT_EQ(p.fontsize, INT16_MAX);
    EXPECT_EQ(p.maxbaud, 0);
    EXPECT_EQ(p.docolorize, 1);
}

TEST(PreferencesTest, ShortArrayKeepsMissingValuesAndGivesThePlaceholderAddress)
{
    Preferences p;
    p.default_deffile = QStringLiteral("kept.def");
    p.docolorize = 1;
    // Six entries end just before the TCP address. That field alone gets a placeholder; the later
    // ones keep what was set above.
    prefs::apply({"Courier", "12", "/dev/ttyUSB0", "3", "/opt/a", "/opt/b"}, p);
    EXPECT_EQ(p.fontname, QStringLiteral("Courier"));
    EXPECT_EQ(p.fontsize, 12);
    EXPECT_EQ(p.sport1, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(p.maxbaud, 3);
    EXPECT_EQ(p.progpath, QStringLiteral("/opt/a"));
    EXPECT_EQ(p.progpath1, QStringLiteral("/opt/b"));
    EXPECT_EQ(p.tcpurl, prefs::PLACEHOLDER_TCP);
    EXPECT_EQ(p.default_deffile, QStringLiteral("kept.def"));
    EXPECT_EQ(p.docolorize, 1);
}

class PreferencesFileTest : public ::testing::Test {
protected:
    // Collects the log lines and alerts that the tests below look at.
    HeadlessScope scope;
    QTemporaryDir dir;
    QString path() const { return dir.filePath(prefs::FILE_NAME); }
};

TEST_F(PreferencesFileTest, FirstRunWritesTheFirstRunFileAndRunsWithItsValues)
{
    Preferences p;
    // Differs from the first-run size, so the 18 below can only come from load.
    p.fontsize = 30;
    EXPECT_EQ(prefs::load(path(), p), prefs::LoadResult::FirstRun);
    EXPECT_EQ(p.fontsize, 18);
    // The values in use are those of the file written, so a save before the next start keeps them.
    EXPECT_EQ(p.maxbaud, 4);
    EXPECT_EQ(p.docolorize, 1);
    EXPECT_EQ(p.default_deffile, QStringLiteral("/Def/default.def"));
    EXPECT_EQ(p.sport1, QStringLiteral("noport"));
    EXPECT_EQ(p.tcpurl, prefs::PLACEHOLDER_TCP);
    // The slice leaves out the font and the reserved values. The paths show as nopath here though
    // the file holds empty strings, because entries puts in the words.
    EXPECT_EQ(prefs::entries(p).mid(2, 7), (QStringList{"noport", "4", "nopath", "nopath", "192.168.1.10",
                                                        "/Def/default.def", "1"}));

    // The file as python's plistlib reads it.
    const QByteArray json = python(
        QStringLiteral("import sys, plistlib, json; print(json.dumps(plistlib.load(open(sys.argv[1], 'rb'))))"), {},
        {path()});
    // Sizes are stored with decimals, which the integer reader cuts at the point; the two empty
    // strings at the end read back as reserved values of 0.
    EXPECT_EQ(json.trimmed(), QByteArray(R"(["Helvetica", "18.000000", "noport", "4.000000", "", "", "192.168.1.10", "/Def/default.def", "1", "", ""])"));

    // The next start reads it back.
    Preferences next;
    EXPECT_EQ(prefs::load(path(), next), prefs::LoadResult::Read);
    EXPECT_EQ(next.fontsize, 18);
    EXPECT_EQ(next.maxbaud, 4);
    EXPECT_EQ(next.sport1, QStringLiteral("noport"));
    EXPECT_EQ(next.progpath, QString());
    EXPECT_EQ(next.tcpurl, prefs::PLACEHOLDER_TCP);
    EXPECT_EQ(next.default_deffile, QStringLiteral("/Def/default.def"));
    EXPECT_EQ(next.docolorize, 1);
    EXPECT_EQ(next.reserved1, 0u);
}

TEST_F(PreferencesFileTest, SaveWritesAllElevenEntriesAndReservedValuesSurvive)
{
    writeFile(path(), plist::writeStringArray({"Helvetica", "18", "/dev/ttyUSB1", "2", "nopath", "nopath",
                                               "10.0.0.5", "", "0", "0x00c0ffee", "0x12345678"}));
    Preferences p;
    ASSERT_EQ(prefs::load(path(), p), prefs::LoadResult::Read);
    // Only this value changes, so any other difference in the saved list would be a loss, the
    // reserved numbers included.
    p.maxbaud = 4;
    ASSERT_TRUE(prefs::save(path(), p));
    EXPECT_EQ(readEntries(path()), (QStringList{"Helvetica", "18", "/dev/ttyUSB1", "4", "nopath", "nopath",
                                                "10.0.0.5", "", "0", "0x00c0ffee", "0x12345678"}));
}

TEST_F(PreferencesFileTest, DamagedFileIsKeptAsBadBeforeTheFirstRunFileReplacesIt)
{
    // The text breaks off inside a string, so no array can be read from it.
    const QByteArray damaged = "<plist><array><string>half a file";
    writeFile(path(), damaged);
    Preferences p;
    EXPECT_EQ(prefs::load(path(), p), prefs::LoadResult::Replaced);
    EXPECT_EQ(readFile(path() + QStringLiteral(".bad")), damaged);
    EXPECT_EQ(readEntries(path()), prefs::firstRunEntries());
}

TEST_F(PreferencesFileTest, FailedSaveIsLoggedAndLeavesNothingHalfWritten)
{
    const QString missingFolder = dir.filePath(QStringLiteral("no/such/folder/") + prefs::FILE_NAME);
    // The folder does not exist, so the file cannot be created. The caller learns of it by the
    // return value and the log gets a line, but no alert is raised.
    EXPECT_FALSE(prefs::save(missingFolder, Preferences{}));
    ASSERT_FALSE(scope.headless.logLines.isEmpty());
    EXPECT_TRUE(scope.headless.logLines.last().contains(QStringLiteral("preferences not saved")));
    EXPECT_TRUE(scope.headless.alerts.empty());
}

// A named pipe or a folder in the file's place is no damaged file: it is told, left as it is (no copy
// kept aside, no first-run file over it), and the program runs with the built-in values.
TEST_F(PreferencesFileTest, PipeOrFolderInTheFilesPlaceIsToldAndLeftAsItIs)
{
    struct Case {
        const char *what;
        std::function<bool(const QByteArray &)> make;
        const char *reason;
    };
    const Case cases[] = {
        {"pipe", [](const QByteArray &name) { return ::mkfifo(name.constData(), 0600) == 0; }, "not a regular file"},
        {"folder", [](const QByteArray &name) { return ::mkdir(name.constData(), 0700) == 0; }, "not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString file = folder.filePath(prefs::FILE_NAME);
        // Opening a pipe for reading normally blocks until a writer comes, so a load that did not
        // check the kind of file first could hang here.
        ASSERT_TRUE(c.make(QFile::encodeName(file)));
        // The scope outlives each round, so old alerts must go before the count of one means
        // anything.
        scope.headless.alerts.clear();
        Preferences p;
        p.fontsize = 30;
        p.maxbaud = 2;
        EXPECT_EQ(prefs::load(file, p), prefs::LoadResult::Refused);
        EXPECT_EQ(p.fontsize, 18);
        // A first run would have set 4 here. A refusal resets the font size to 18 but leaves this
        // value alone.
        EXPECT_EQ(p.maxbaud, 2);
        ASSERT_EQ(scope.headless.alerts.size(), 1u);
        EXPECT_EQ(scope.headless.alerts[0].text,
                  QStringLiteral("The preferences could not be read: %1: %2").arg(file, QLatin1String(c.reason)));
        EXPECT_FALSE(QFile::exists(file + QStringLiteral(".bad")));
        // Together with the missing .bad copy this shows that no regular file was written over the
        // pipe or folder.
        EXPECT_FALSE(QFileInfo(file).isFile());
    }
}
