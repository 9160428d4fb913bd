// The real program, started from a program folder of its own.
#include "shell_test_support.h"

#include <QDir>
#include <QProcessEnvironment>

namespace {

// A program folder holding a copy of the executable: the program finds its files beside itself.
class ProgramFolder {
public:
    ProgramFolder()
    {
        const QString built = QStringLiteral(KOLV_BINARY_DIR "/bin/kolvenrast");
        ok = QFile::copy(built, exe());
    }
    QString exe() const { return dir.filePath(QStringLiteral("kolvenrast")); }
    QString file(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    bool ok = false;
};

// Runs the program until it ends by itself; -1 when it had to be stopped.
int runProgram(const ProgramFolder &folder, int timeoutMs)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QDir::tempPath());
    p.start(folder.exe(), {});
    if (!p.waitForStarted(10000))
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

} // namespace

TEST(ApplicationTest, AutostartScriptRunsAndTheProgramEndsWithStatusZero)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    writeFile(folder.file(QStringLiteral("autostart.tcl")), "END\n");
    // A questionnaire beside it must not start: the script wins.
    writeFile(folder.file(QStringLiteral("autostart.qdf")), "garbage\n");
    EXPECT_EQ(runProgram(folder, 60000), 0);
    // Start-up wrote the first-run preferences into the program folder, not into the working folder.
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("Kolvenrast.plist"))));
    EXPECT_FALSE(QFile::exists(QDir::temp().filePath(QStringLiteral("Kolvenrast.plist.bad"))));
}
