// A script's OUTPUT onto a file that another program holds (its lock, as a write in place takes it), run
// from the workbench: it waits in the dialog a save waits in, the file untouched all the while; Cancel
// refuses the write (the run ends with its file error, the file as it was), and run again, the lock let
// go while the dialog is up lets the OUTPUT and its SAVE write the file.
#include "tests/support/FileOracle.h"
#include "tests/support/InPlaceWrite.h"
#include "tests/support/WorkbenchOnDisplay.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(OutputLockOnDisplay, AScriptsOutputWaitsInTheDialogOfASave)
{
    WorkbenchOnDisplay desk({QStringLiteral("xdotool")});
    if (!desk.ready)
        GTEST_SKIP() << "needs Xvfb, openbox and xdotool: " << desk.whyNot().toStdString();
    const QString &waitTitle = WorkbenchOnDisplay::LOCK_WAIT_TITLE;
    const QString data = desk.file(QStringLiteral("results.txt"));
    writeFile(data, "the results before;");
    const int fd = hold_lock(data, F_WRLCK);
    writeFile(desk.file(QStringLiteral("out.tcl")), QStringLiteral("OUTPUT \"%1\"\nSAVE \"new\"\nEND\n").arg(data).toUtf8());
    ASSERT_TRUE(desk.start({QStringLiteral("out.tcl")})) << desk.names();

    desk.keysTo(desk.window(QStringLiteral("out.tcl")), {QStringLiteral("ctrl+r")});
    const QString dialog = desk.window(waitTitle, 15000);
    ASSERT_FALSE(dialog.isEmpty()) << "no dialog: " << desk.names();
    EXPECT_EQ(readFile(data), "the results before;") << "emptied while another program held it";
    desk.keysTo(dialog, {QStringLiteral("Escape")});
    EXPECT_TRUE(desk.gone(waitTitle, 10000));
    const QString error = desk.window(QStringLiteral("Runtimer Error near line: 1!"), 15000);
    ASSERT_FALSE(error.isEmpty()) << "the refused OUTPUT did not end the run: " << desk.names();
    EXPECT_EQ(readFile(data), "the results before;") << "a cancelled write changes nothing";
    desk.keysTo(error, {QStringLiteral("Return")});
    ASSERT_TRUE(desk.gone(QStringLiteral("Runtimer Error near line: 1!")));

    desk.keysTo(desk.window(QStringLiteral("out.tcl")), {QStringLiteral("ctrl+r")});
    ASSERT_FALSE(desk.window(waitTitle, 15000).isEmpty()) << "no dialog in the second run: " << desk.names();
    EXPECT_EQ(readFile(data), "the results before;");
    ::close(fd);
    EXPECT_TRUE(desk.gone(waitTitle, 10000));
    EXPECT_TRUE(WorkbenchOnDisplay::waitFor([&] { return readFile(data) == "new"; }, 20000)) << readFile(data).toStdString();
}

} // namespace
