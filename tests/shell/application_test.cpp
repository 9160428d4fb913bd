// The real program, started from a program folder of its own.
#include "shell_test_support.h"

#include <QDir>
#include <QElapsedTimer>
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
    // The autostart script chains to a second one that waits two seconds: the program can only have
    // taken that long when the chain was followed.
    writeFile(folder.file(QStringLiteral("autostart.tcl")),
              (QStringLiteral("PRINT \"first\\n\"\r\nCHAIN \"") + folder.file(QStringLiteral("second.tcl")) +
               QStringLiteral("\", 0\r\n"))
                  .toUtf8());
    writeFile(folder.file(QStringLiteral("second.tcl")), "PRINT \"second\\n\"\nPAUSE 2\n");
    // A questionnaire beside it must not start: the script wins.
    writeFile(folder.file(QStringLiteral("autostart.qdf")), "garbage\n");
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(runProgram(folder, 60000), 0);
    EXPECT_GE(clock.elapsed(), 2000);
    // Start-up wrote the first-run preferences into the program folder, not into the working folder.
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("Kolvenrast.plist"))));
    EXPECT_FALSE(QFile::exists(QDir::temp().filePath(QStringLiteral("Kolvenrast.plist.bad"))));
}
