// A script's screen that the user minimised comes back normal when the script shows it again.
#include "screens_test_support.h"

#include <QWidget>

namespace {
class ScreenWindows : public ScriptRun {};
} // namespace

// The user minimises screen 1 while the script draws into a copy window; WCOPY -1 returns to screen 1,
// which is then on the screen again, not minimised (the subject would otherwise see nothing).
TEST_F(ScreenWindows, AScreenTheUserMinimisedComesBackWhenTheScriptShowsIt)
{
    bool minimisedAtCheck = true;
    bool visibleAtCheck = false;
    headless.onPrint = [&](const QString &text) {
        auto *screen = qobject_cast<QWidget *>(exe->window1);
        if (!screen)
            return;
        if (text.startsWith(QLatin1String("away"))) {
            screen->setWindowState(screen->windowState() | Qt::WindowMinimized);
        } else if (text.startsWith(QLatin1String("back"))) {
            minimisedAtCheck = screen->windowState() & Qt::WindowMinimized;
            visibleAtCheck = screen->isVisible();
        }
    };
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 200, 100, 100, 100, \"one\"\n"
                                 "NEW SCREEN\n"
                                 "WCOPY 1, 0\n"
                                 "PRINT \"away\\n\"\n"
                                 "WCOPY -1\n"
                                 "PRINT \"back\\n\"\n"
                                 "END\n")),
              0);
    headless.onPrint = nullptr;
    EXPECT_TRUE(visibleAtCheck);
    EXPECT_FALSE(minimisedAtCheck);
}
