// Base folders, file panels and the file operations of scripts, run in a temporary folder.
#include "file_fixture.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

using BaseFolders = FileScript;

// Each row is a whole script. PRINT PATH adds no line end, so the printed text can be compared
// with the expected folder directly, and the error code is read only after that run.
TEST_F(BaseFolders, DefinePathAndZdath)
{
    const QString program = QCoreApplication::applicationDirPath();
    struct Case {
        QString before; // an earlier DEFINE PATH, or nothing
        QString text;
        QString path;
    } cases[] = {
        {{}, QStringLiteral("paket"), program},
        {{}, QStringLiteral("paket/"), program},
        {{}, QStringLiteral("paketx/y"), program}, // whatever follows "paket" without a "/" is not used
        {{}, QStringLiteral("paket/stim"), program + QStringLiteral("/stim")},
        {{}, QStringLiteral("paket/stim/"), program + QStringLiteral("/stim")}, // appended as a component
        {{}, QStringLiteral("paket//stim/a"), program + QStringLiteral("/stim/a")},
        {{}, QStringLiteral("paket//"), program},
        {{}, QStringLiteral("home"), dir.path()},
        {{}, QStringLiteral("home/x"), dir.path()},
        {{}, QStringLiteral("Paket/stim"), QStringLiteral("Paket/stim")}, // prefixes are case-sensitive
        {{}, QStringLiteral("C:/exp"), QStringLiteral("C:/exp")},
        {{}, QStringLiteral("/tmp/exp"), QStringLiteral("/tmp/exp")}, // an absolute path stands
        {{}, QStringLiteral("/data"), QStringLiteral("/data")},          // nothing set before: as written
        {QStringLiteral("home"), QStringLiteral("/data"), dir.path() + QStringLiteral("/data")}, // below the base
        {QStringLiteral("home"), QStringLiteral("/tmp"), QStringLiteral("/tmp")},
    };
    for (const Case &c : cases) {
        QString script;
        // A row with {} holds a null QString and gets no earlier statement. An empty but non-null
        // text would still write a DEFINE PATH line, which is why the test is isNull and not
        // isEmpty.
        if (!c.before.isNull())
            script += QStringLiteral("DEFINE PATH \"%1\"\n").arg(c.before);
        // Both statements stand in one script, so the second meets the base the first has set.
        // With "home" before and "/data" as text, the result is the temporary folder followed by
        // "/data"; without "home" it is plain "/data".
        script += QStringLiteral("DEFINE PATH \"%1\"\nPRINT PATH\n").arg(c.text);
        EXPECT_EQ(run(script), c.path) << c.text.toStdString();
        EXPECT_EQ(ex->rterror, 0);
    }

    struct Zdath {
        const char *text;
        QString path;
    } zdaths[] = {
        {"paket/rec", program}, // the program folder whatever follows
        {"home/rec", dir.path()},
        {"/rec/x.zdd", QStringLiteral("/rec/x.zdd")},
    };
    // The result is read from the interpreter's field after the run, since these scripts print
    // nothing.
    for (const Zdath &z : zdaths) {
        run(QStringLiteral("DEFINE ZDATH \"%1\"\n").arg(QString::fromUtf8(z.text)));
        EXPECT_EQ(ex->globalzdath, z.path) << z.text;
    }
}

// The order matters: the first run has the temporary folder as its path, and the second must print
// nothing. Swapped, the two lines could not show that a path is carried over.
TEST_F(BaseFolders, EveryRunStartsWithoutABaseFolder)
{
    EXPECT_EQ(runIn("PRINT PATH\n"), dir.path());
    EXPECT_EQ(run("PRINT PATH\n"), QString());
}

using FilePanels = FileScript;

TEST_F(FilePanels, ModesButtonsTypesAndStartFolder)
{
    using Kind = platform::FilePanel::Kind;
    // The mode decides what the texts after it mean. In mode 0 the first text is the message and
    // the second goes nowhere; in mode 1 the first is the proposed name and the second the
    // message. Mode 2.9 opens the file-or-folder panel, and -1 saves just as 1 does. The types of
    // FEXTENS reach the open panel but not the save panel.
    struct Case {
        const char *setup;
        const char *select;
        Kind kind;
        const char *button;
        const char *message;
        const char *proposed;
        QStringList types;
        QString start;
    } cases[] = {
        {"", R"(SELECT 0, "Pick", "unused")", Kind::OpenFile, "Open", "Pick", "", {}, QString()},
        {"FEXTENS = \"zdd\"\n", R"(SELECT 2.9, "Any")", Kind::OpenFileOrFolder, "Select", "Any", "", {"zdd"}, {}},
        {"FEXTENS = \"zdd\"\n", R"(SELECT 1, "out.txt", "Save as")", Kind::Save, "Save", "Save as", "out.txt", {}, {}},
        {"DIRPATH = \"/sub\"\n", "SELECT 0", Kind::OpenFile, "Open", "", "", {}, dir.path() + QStringLiteral("/sub")},
        {"DIRPATH = \"C:/data\"\n", "SELECT -1", Kind::Save, "Save", "", "", {}, QStringLiteral("C:/data")},
    };
    for (const Case &c : cases) {
        // The recorded panels and the queued answers outlive a run, so both are emptied for each
        // row; a panel left from the row before would break the count of one below. The answer has
        // to be queued before the script runs, because SELECT takes it while running.
        headless.panels.clear();
        headless.panelAnswers.clear();
        headless.panelAnswers.enqueue(QStringLiteral("/tmp/chosen.txt"));
        const QString printed =
            runIn(QString::fromUtf8(c.setup) + QStringLiteral("PRINT %1\n").arg(QString::fromUtf8(c.select)));
        SCOPED_TRACE(c.select);
        EXPECT_EQ(printed, QStringLiteral("/tmp/chosen.txt"));
        // This must be an ASSERT, because front() on an empty container is undefined.
        ASSERT_EQ(headless.panels.size(), 1u);
        const platform::FilePanel &p = headless.panels.front();
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.button, QString::fromUtf8(c.button));
        EXPECT_EQ(p.message, QString::fromUtf8(c.message));
        EXPECT_EQ(p.proposedName, QString::fromUtf8(c.proposed));
        EXPECT_EQ(p.types, c.types);
        // QString compares null and empty as equal, so a row without a start folder matches
        // either.
        EXPECT_EQ(p.startFolder, c.start);
    }
}

TEST_F(FilePanels, CancelGivesTheEmptyTextAndBackslashesBecomeSlashes)
{
    // No answer is queued, which stands for a cancelled panel. The marks on both sides show that
    // the script went on after SELECT and that nothing was printed between them.
    EXPECT_EQ(run("PRINT \"<\"\nPRINT SELECT 0\nPRINT \">\"\n"), QStringLiteral("<>"));
    EXPECT_EQ(ex->rterror, 0);
    headless.panelAnswers.enqueue(QStringLiteral("C:\\data\\a.txt"));
    EXPECT_EQ(run("PRINT SELECT 0\n"), QStringLiteral("C:/data/a.txt"));
}

using FileOperations = FileScript;

TEST_F(FileOperations, DeleteRenameCopyMakeFolder)
{
    // The length is given because the constructor would otherwise stop at the zero byte and keep
    // only "a". The zero, the CR LF pair and the bytes above 0x7F would show a copy that treats
    // the content as text.
    const QByteArray binary("a\0b\r\n\xff\xfe", 7);
    struct Case {
        const char *script;
        // In these rows only a failed FCOPY sets an error. DELFIL, FDELETE, FRENAME and FMAKEDIR
        // leave 0 even when they change nothing, so the files listed in the row are what shows the
        // outcome.
        uint16_t error;
        std::vector<std::pair<const char *, const char *>> after; // name and content; nullptr = absent
    } cases[] = {
        {"DELFIL \"/a.bin\"\n", 0, {{"a.bin", nullptr}, {"b.txt", "B"}}},
        {"FDELETE \"/a.bin\"\n", 0, {{"a.bin", nullptr}}},
        {"DELFIL \"/none\"\nFDELETE \"/none\"\n", 0, {{"a.bin", "bin"}}},
        {"DELFIL \"/sub\"\n", 0, {{"sub/inner.txt", "I"}}}, // a folder is not a file
        {"FRENAME \"/a.bin\", \"/c.bin\"\n", 0, {{"a.bin", nullptr}, {"c.bin", "bin"}}},
        {"FRENAME \"/a.bin\", \"/sub/a.bin\"\n", 0, {{"a.bin", nullptr}, {"sub/a.bin", "bin"}}},
        // An existing target is never replaced.
        {"FRENAME \"/a.bin\", \"/b.txt\"\n", 0, {{"a.bin", "bin"}, {"b.txt", "B"}}},
        {"FRENAME \"/none\", \"/d.txt\"\n", 0, {{"d.txt", nullptr}}},
        {"FCOPY \"/a.bin\", \"/c.bin\"\n", 0, {{"a.bin", "bin"}, {"c.bin", "bin"}}},
        {"FCOPY \"/a.bin\", \"/b.txt\"\n", 0, {{"b.txt", "bin"}}}, // an existing target is replaced
        // A copy onto itself would empty the file before reading it.
        {"FCOPY \"/a.bin\", \"/a.bin\"\n", RT_FILE_ERROR, {{"a.bin", "bin"}}},
        {"FCOPY \"/a.bin\", \"../%1/a.bin\"\n", RT_FILE_ERROR, {{"a.bin", "bin"}}},
        {"FCOPY \"/none\", \"/c.bin\"\n", RT_FILE_ERROR, {{"c.bin", nullptr}}},
        {"FCOPY \"/sub\", \"/c.bin\"\n", RT_FILE_ERROR, {{"c.bin", nullptr}}},
        {"FCOPY \"/a.bin\", \"/missing/c.bin\"\n", RT_FILE_ERROR, {{"missing", nullptr}}},
        // The disk fills up: the system's full device, through a base folder at the root.
        {"DEFINE PATH \"/dev\"\nFCOPY \"a.bin\", \"/full\"\n", RT_FILE_ERROR, {{"a.bin", "bin"}}},
        {"FMAKEDIR \"/new\"\n", 0, {}},
        {"FMAKEDIR \"/missing/new\"\n", 0, {{"missing", nullptr}}},
        {"FRMDIR \"/sub\"\n", 0, {{"sub/inner.txt", "I"}}}, // removes nothing
    };
    for (const Case &c : cases) {
        // Every row needs a fresh folder: mkdir below returns false if "sub" already exists, and
        // files made by an earlier row would change what a rename or copy meets.
        SetUp();
        put("a.bin", binary);
        put("b.txt", "B");
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        put("sub/inner.txt", "I");
        QString script = QString::fromUtf8(c.script);
        // Only the row with "../%1/a.bin" has a place to fill. For a folder named abc it becomes
        // "../abc/a.bin", a second spelling of the source file, so comparing the two names as text
        // would not find them equal. Calling arg on the other scripts would make Qt warn of a
        // missing place marker.
        if (script.contains(QLatin1String("%1")))
            script = script.arg(QFileInfo(dir.path()).fileName());
        runIn(script);
        SCOPED_TRACE(c.script);
        EXPECT_EQ(ex->rterror, c.error);
        for (const auto &[name, content] : c.after) {
            // The null pointer is handled first, as it means that the file must be absent, not
            // that it is empty.
            if (!content) {
                EXPECT_FALSE(exists(name)) << name;
                continue;
            }
            // In the table "bin" is shorthand for the seven bytes above, so no row can expect a
            // file that holds just those three letters.
            const QByteArray want = QByteArray(content) == "bin" ? binary : QByteArray(content);
            EXPECT_EQ(get(name), want) << name;
        }
    }
    struct stat st {};
    // The FMAKEDIR "/new" row lists no files to check, so the folder it makes is examined here,
    // again in a fresh folder.
    SetUp();
    runIn("FMAKEDIR \"/new\"\n");
    ASSERT_EQ(::stat(QFile::encodeName(at("new")).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits and leaves the permissions: all rights for the owner, none
    // for group and others. A folder made with 0777 under a umask of 022 would give 0755 and fail
    // here.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FileOperations, ChkfileThroughThePathRule)
{
    put("a.txt", "x");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // Each number prints as "1,0000" or "0,0000" with nothing between them, so the expected text
    // reads 1, 1, 0, 0: the file and the folder are found, the missing name and the empty name are
    // not.
    EXPECT_EQ(runIn("PRINT CHKFILE \"/a.txt\", CHKFILE \"/sub\", CHKFILE \"/b.txt\", CHKFILE \"\"\n"),
              QStringLiteral("1,00001,00000,00000,0000"));
    // This run has no base folder, so the file is named by its full path.
    EXPECT_EQ(run(QStringLiteral("PRINT CHKFILE \"%1\"\n").arg(at("a.txt"))), QStringLiteral("1,0000"));
}

} // namespace
