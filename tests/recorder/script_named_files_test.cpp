// Every statement that reads a file a script names meets a device that never ends (a zero device) and a named
// pipe nobody writes to as it meets a missing file: the same file error, at once. Without the rule the
// device reads until memory runs out and the pipe's open waits for ever (a watchdog here frees it and
// the test fails).
#include "engine/TCL_structs.h"
#include "platform/ports/ports.h"
#include "recorder/topt_zd.h"
#include "shell/subsystems.h"
#include "tests/engine/compile_fixture.h"
#include "recorder_script_fixture.h"
#include "tests/support/DeviceNode.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the pipe for writing whenever a reader waits on it after the grace time, which ends a blocked
// open (and the read behind it sees the end of the file); counts how often it had to.
class PipeWatchdog {
public:
    explicit PipeWatchdog(QByteArray path) : fifo(std::move(path))
    {
        worker = std::thread([this] {
            while (!stop) {
                usleep(50000);
                if (++ticks < 60) // three seconds
                    continue;
                const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ++rescues;
                    ::close(fd);
                }
            }
        });
    }
    ~PipeWatchdog()
    {
        stop = true;
        worker.join();
    }
    void restart() { ticks = 0; }
    std::atomic<int> rescues{0};

private:
    QByteArray fifo;
    std::atomic<bool> stop{false};
    std::atomic<int> ticks{0};
    std::thread worker;
};

class ScriptNamedFiles : public RecorderScriptFixture {
protected:
    void SetUp() override
    {
        RecorderScriptFixture::SetUp();
        fifo = tmp.filePath(QStringLiteral("pipe"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    }
    struct Outcome {
        uint16_t error = 0;
        QString printed;
    };
    // The script with PATH standing for the file, OUT for a file it may write; the path itself is
    // replaced in what the run printed, so runs on different files compare.
    Outcome runOn(const QString &script, const QString &path)
    {
        QString text = script;
        text.replace(QLatin1String("PATH"), path).replace(QLatin1String("OUT"), tmp.filePath(QStringLiteral("out")));
        QString printed = run(text);
        printed.replace(path, QLatin1String("PATH"));
        return {ex->rterror, printed};
    }
    QString fifo;
};

TEST_F(ScriptNamedFiles, DevicesAndPipesAreRefusedAsAMissingFileIs)
{
    const char *const scripts[] = {
        "LOAD TEXT \"PATH\", 7\nPRINT b7\n",
        "s1 = \"x\" + FILESTR \"PATH\", 1\nPRINT s1\n",
        "STRINGTABLE 2, \"PATH\", \";\", 1, 1, 0, 5\nPRINT s5, \"|\", b5\n",
        "AIMPORT \"PATH\", 4, 1\nPRINT a4[-1]\n",
        "AIMPORT \"PATH\", -4, 1\nPRINT a4[-1]\n",
        "SIMPORT \"PATH\", 5, 2\nPRINT s5\n",
        "SET ALEN a1, 4\na1 = FILE \"PATH\"\n",
        "b1 = 5\nRESTORE \"PATH\"\nPRINT b1\n",
        "ZIPN \"OUT.zip\", \"pw\"\nZIPA \"PATH\", \"e\"\nZIPC\n",
        "ZIPN \"OUT2.zip\"\nZIPA \"PATH\", \"e\"\nZIPC\n",
        "UZIPN \"PATH\"\nUZIPA \"OUT3\", 1\nUZIPC\n",
        "XLSR \"PATH\"\n",
        "SET ALEN a1, 4\nSET ALEN a2, 4\nRWAV \"PATH\", 1, 2\n",
        "LOAD DEF \"PATH\"\n",
        "CNT2ZDD \"PATH\", \"OUT.zdd\"\n",
        "LOAD ZDDFILE \"PATH\"\n",
        "FCOPY \"PATH\", \"OUT.copy\"\n",
    };
    PipeWatchdog watchdog(QFile::encodeName(fifo));
    const QString missing = tmp.filePath(QStringLiteral("missing"));
    const DeviceNode zero(tmp.filePath(QStringLiteral("zero")));
    for (const char *script : scripts) {
        SCOPED_TRACE(script);
        const Outcome expected = runOn(QString::fromUtf8(script), missing);
        for (const QString &path : {zero.path(), fifo}) {
            SCOPED_TRACE(path.toStdString());
            if (path == zero.path() && !zero.made())
                continue;
            watchdog.restart();
            const int rescuesBefore = watchdog.rescues;
            QElapsedTimer t;
            t.start();
            const Outcome got = runOn(QString::fromUtf8(script), path);
            EXPECT_LT(t.elapsed(), 2500);
            EXPECT_EQ(watchdog.rescues, rescuesBefore) << "the open waited for a writer";
            EXPECT_EQ(got.error, expected.error);
            EXPECT_EQ(got.printed, expected.printed);
        }
    }
    if (!zero.made())
        GTEST_SKIP() << "the device cases: " << zero.why();
}

} // namespace
