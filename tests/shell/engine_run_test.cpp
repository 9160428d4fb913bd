// The run starter driving the real compiler and interpreter.
#include "engine/TCL_COMPILER.h"
#include "engine/extension_reset.h"
#include "shell/programfolder.h"
#include "shell/runstarter.h"
#include "shell_test_support.h"
#include "shell/subsystems.h"

#include <QDir>
#include <QObject>

namespace {

// Plays the script's document for the run starter. It holds a name and an address, and instead of
// selecting a line on screen it records the line number in highlighted, where the tests read it
// back.
class Host : public QObject, public ScriptHost {
public:
    QString name;
    QUrl url;
    QList<int32_t> highlighted;
    QString displayName() const override { return name; }
    QUrl fileUrl() const override { return url; }
    void setFileUrl(const QUrl &u) override { url = u; }
    void HighLiteLine(int32_t n) override { highlighted << n; }
    QObject *documentObject() override { return this; }
};

// Both callbacks are empty, so a run here touches no document window at its start or end.
class NoWindows : public RunWindows {
public:
    void hideDocuments() override {}
    void runEnded(ScriptHost *) override {}
};

class EngineRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        // The engine's state and the pending CHAIN are global and outlive a test, so each test
        // begins by clearing them.
        engine_reset();
        chain_path.clear();
        chain_flag = 0;
        install_subsystems(); // FNAM is the shell's
        programfolder::set(root.path());
        QDir(root.path()).mkpath(QStringLiteral("A"));
        // The blank in this folder's name makes the CHAIN and Start paths prove that a name with a
        // space comes through whole.
        QDir(root.path()).mkpath(QStringLiteral("B b"));
        host.name = QStringLiteral("main.tcl");
        host.url = QUrl::fromLocalFile(dirA() + QStringLiteral("/main.tcl"));
        host.filename = QStringLiteral("main");
    }
    // The subsystems installed in SetUp are not left to the next test.
    void TearDown() override { unregister_all_extensions(); }
    QString dirA() const { return root.filePath(QStringLiteral("A")); }
    QString dirB() const { return root.filePath(QStringLiteral("B b")); }
    QByteArray script(const QString &text) const { return text.toUtf8(); }

    HeadlessScope scope;
    QTemporaryDir root;
    NoWindows windows;
    // Takes windows by reference or address at construction, so windows has to stay declared above
    // it: members are built in the order they are declared.
    RunStarter starter{defaultScriptEngine(), windows};
    Host host;
};

} // namespace

TEST_F(EngineRunTest, ChainKeepsVariablesAndHomePathByItsOptionBits)
{
    // Prints its own name, its home path and s1 in brackets, so one line of output shows what
    // survived the CHAIN.
    writeFile(dirB() + QStringLiteral("/b.tcl"),
              script(QStringLiteral("PRINT \"b \" + FNAM + \" \" + HPATH + \" [\" + s1 + \"]\\n\"\r\n")));
    struct Case {
        int flag;
        bool keepsVariables;
        bool keepsHome;
    };
    // Bit 1 keeps the variables and bit 2 keeps the home path; 0 keeps neither and 3 keeps both.
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flag);
        scope.headless.printed.clear();
        // The first line is expected to print "main" in each round, so the name is set again
        // before each run.
        host.filename = QStringLiteral("main");
        const QString main = QStringLiteral("s1 = \"kept\"\nPRINT \"main \" + FNAM + \" \" + HPATH + \"\\n\"\n"
                                            "CHAIN \"%1/b.tcl\", %2\nPRINT \"not reached\\n\"\n")
                                 .arg(dirB())
                                 .arg(c.flag);
        starter.RunProgram(host, main);
        // For flag 2 the second line is "b b", the path of folder A and "[]"; for flag 1 it is "b
        // b", the path of "B b" and "[kept]". "not reached" is missing in all four cases because
        // CHAIN does not return.
        const QString expected = QStringLiteral("main main %1\nb b %2 [%3]\n")
                                     .arg(dirA(), c.keepsHome ? dirA() : dirB(),
                                          c.keepsVariables ? QStringLiteral("kept") : QString());
        EXPECT_EQ(scope.headless.printed, expected);
        EXPECT_TRUE(host.highlighted.isEmpty());
        EXPECT_TRUE(scope.headless.alerts.empty());
    }
}

// Run and Compile select the line the compile error's alert names, also past line 65535 (where a 16-bit
// line number would select line 4466 for line 70002).
TEST_F(EngineRunTest, CompileErrorSelectsItsLine)
{
    const struct {
        int line; // of the statement that is none
    } cases[] = {{2}, {65535}, {65536}, {70002}};
    for (const auto &c : cases) {
        for (const bool run : {true, false}) {
            SCOPED_TRACE(std::to_string(c.line) + (run ? " Run" : " Compile"));
            host.highlighted.clear();
            scope.headless.alerts.clear();
            scope.headless.printed.clear();
            const QString text = QStringLiteral("PRINT \"ok\\n\"\n") + QString(c.line - 2, u'\n') +
                                 QStringLiteral("THIS IS NO STATEMENT\nPRINT \"x\\n\"\n");
            if (run)
                starter.RunProgram(host, text);
            else
                starter.CompileProgram(host, text);
            // value(0) gives 0 for an empty list, so a missing selection fails the check instead
            // of reading past the end.
            EXPECT_EQ(host.highlighted.value(0), c.line);
            ASSERT_FALSE(scope.headless.alerts.empty());
            EXPECT_EQ(scope.headless.alerts[0].title, QStringLiteral("TCL Compiler"));
            EXPECT_TRUE(scope.headless.alerts[0].text.endsWith(QStringLiteral(" in Line %1").arg(c.line)))
                << scope.headless.alerts[0].text.toStdString();
            if (run) {
                EXPECT_EQ(scope.headless.printed, QString()) << "nothing runs after a compile error";
            }
        }
    }
}

TEST_F(EngineRunTest, RelativeNamesMeanTheScriptsFolderWhateverTheWorkingFolder)
{
    // The workbench works in its program folder; a relative CHAIN name still finds the file beside the
    // script, as it does in tclrun, and the working folder is the program's again after the run.
    writeFile(dirA() + QStringLiteral("/next.tcl"), script(QStringLiteral("PRINT \"next \" + FNAM + \"\\n\"\n")));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root.path()));
    starter.RunProgram(host, QStringLiteral("PRINT \"main\\n\"\nCHAIN \"next.tcl\"\n"));
    EXPECT_EQ(scope.headless.printed, QStringLiteral("main\nnext next\n"));
    EXPECT_TRUE(scope.headless.alerts.empty());
    // The temporary folder may be reached through a link, so the canonical path is compared.
    EXPECT_EQ(QDir::currentPath(), QDir(root.path()).canonicalPath());
    QDir::setCurrent(before);
}

TEST_F(EngineRunTest, StartMenuScriptRunsFromItsFolder)
{
    writeFile(dirB() + QStringLiteral("/menu.tcl"), script(QStringLiteral("PRINT HPATH + \" [\" + FNAM + \"]\\n\"\r\n")));
    // The path is relative to the program folder chosen in SetUp. No host is passed, and FNAM
    // prints as empty while HPATH is the script's folder.
    starter.Start(QStringLiteral("B b/menu.tcl"));
    EXPECT_EQ(scope.headless.printed, dirB() + QStringLiteral(" []\n"));
}
