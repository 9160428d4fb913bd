// The workbench's one wait for another program's lock, taken as a write takes it (its pauses through the
// thread's lock wait): nothing shows for the first moment; then one modal dialog names the file; keys that
// a user goes on typing (Return, space, letters) cancel nothing, Escape and Cancel end the wait as a
// refusal once the write asks again, the dialog staying up until the write has returned; a write that
// waits inside another's wait (a timer's) is the one the dialog names and Cancel ends, and the first one's
// wait goes on after it.
#include "shell/lockwait.h"

#include "engine/whole_file.h"
#include "shell_test_support.h"

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The wait's dialog on the screen now; none when it is not up.
QDialog *shownDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->windowTitle() == LockWaitDialog::TITLE)
            return d;
    return nullptr;
}

QString dialogText(QDialog *d)
{
    const QLabel *label = d ? d->findChild<QLabel *>() : nullptr;
    return label ? label->text() : QString();
}

// One pause as a write in place spends it, through the thread's lock wait.
bool pause(const LockWait &wait, const QString &path, qint64 waitedMs, long pauseMs = 1)
{
    return wait(path, waitedMs, pauseMs);
}

class LockWaitTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
    HeadlessScope scope;
};

} // namespace

TEST_F(LockWaitTest, TheDialogNamesTheFileTypingCancelsNothingAndEscapeRefusesTheWrite)
{
    const QString path = QStringLiteral("/data/results/output_P01.txt");
    LockWaitDialog installed;
    const LockWait wait = set_lock_wait(LockWait());
    set_lock_wait(wait);
    ASSERT_TRUE(wait);

    EXPECT_TRUE(pause(wait, path, 0));
    EXPECT_TRUE(pause(wait, path, LOCK_WAIT_TOLD_MS - 1));
    EXPECT_EQ(shownDialog(), nullptr) << "a short wait passes unseen";
    EXPECT_TRUE(pause(wait, path, LOCK_WAIT_TOLD_MS));
    QDialog *dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(dialogText(dialog).contains(lock_wait_words(path))) << dialogText(dialog).toStdString();

    // Someone who goes on typing as it comes up.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_A})
        QTest::keyClick(dialog, key);
    EXPECT_TRUE(pause(wait, path, 400));
    EXPECT_EQ(shownDialog(), dialog);

    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(shownDialog(), dialog) << "up until the write has returned";
    EXPECT_FALSE(pause(wait, path, 450)) << "Escape ends the wait";
    EXPECT_TRUE(pause(wait, path, 450, 0));
    EXPECT_EQ(shownDialog(), nullptr);

    // The next write waits anew, and its Cancel button ends it as Escape did.
    EXPECT_TRUE(pause(wait, path, 500));
    dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    QPushButton *cancel = dialog->findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(cancel->isDefault());
    cancel->click();
    EXPECT_FALSE(pause(wait, path, 550));
    EXPECT_TRUE(pause(wait, path, 550, 0));
    EXPECT_EQ(shownDialog(), nullptr);
}

TEST_F(LockWaitTest, AWriteThatWaitsInsideAnothersWaitIsTheOneNamedAndCancelled)
{
    const QString outer = QStringLiteral("/data/doc.tcl"), inner = QStringLiteral("/data/answers.txt");
    const LockWait before = set_lock_wait(LockWait());
    {
        LockWaitDialog installed;
        const LockWait wait = set_lock_wait(LockWait());
        set_lock_wait(wait);
        ASSERT_TRUE(wait);
        EXPECT_TRUE(pause(wait, outer, 400));
        ASSERT_NE(shownDialog(), nullptr);
        EXPECT_TRUE(dialogText(shownDialog()).contains(outer));

        // A timer's write while the dialog is up: it waits, is named, is cancelled; the first one waits on.
        QStringList named;
        std::vector<bool> innerPauses;
        QTimer::singleShot(0, [&] {
            innerPauses.push_back(pause(wait, inner, 1));
            named << dialogText(shownDialog());
            QTest::keyClick(shownDialog(), Qt::Key_Escape);
            innerPauses.push_back(pause(wait, inner, 5));
            (void)pause(wait, inner, 5, 0);
            named << dialogText(shownDialog());
        });
        EXPECT_TRUE(pause(wait, outer, 450)) << "the inner write's Cancel ended the outer wait";
        ASSERT_EQ(innerPauses.size(), 2u) << "the timer did not fire during the wait";
        EXPECT_TRUE(innerPauses[0]);
        EXPECT_FALSE(innerPauses[1]);
        ASSERT_EQ(named.size(), 2);
        EXPECT_TRUE(named[0].contains(inner)) << named[0].toStdString();
        EXPECT_TRUE(named[1].contains(outer)) << named[1].toStdString();
        EXPECT_TRUE(pause(wait, outer, 500));
        EXPECT_TRUE(pause(wait, outer, 500, 0));
        EXPECT_EQ(shownDialog(), nullptr);
    }
    EXPECT_FALSE(set_lock_wait(LockWait())) << "the lock wait from before comes back";
    set_lock_wait(before);
}

// Dark pixels: the writing of a text drawn dark on a light ground.
int inkOf(const QImage &picture)
{
    int ink = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ink += qGray(picture.pixel(x, y)) < 128;
    return ink;
}

// A file in a folder whose long name has no blank: the dialog shows the whole of its text, the name
// broken over lines, on the screen. What its text shows is as much writing as the same text drawn whole
// on lines long enough for it (a name cut at the text's edge leaves most of it out).
TEST_F(LockWaitTest, ALongFolderNameWithoutBlanksIsShownWhole)
{
    const QString path = QStringLiteral("/data/") + QStringLiteral("ResultsOfTheLongStudy").repeated(24) + QStringLiteral("/output_P01.txt");
    LockWaitDialog installed;
    const LockWait wait = set_lock_wait(LockWait());
    set_lock_wait(wait);
    ASSERT_TRUE(pause(wait, path, LOCK_WAIT_TOLD_MS));
    QDialog *dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    const QRect screen = dialog->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(dialog->frameGeometry())) << "the dialog is wider than the screen: " << dialog->frameGeometry().width();
    auto *label = dialog->findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(label->text().contains(path));
    const QImage shown = label->grab().toImage();

    const QFontMetrics metrics(label->font());
    const QStringList lines = label->text().split(u'\n');
    int widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    QImage whole(widest + 20, metrics.lineSpacing() * int(lines.size() + 1), QImage::Format_RGB32);
    whole.fill(label->palette().color(QPalette::Window));
    {
        QPainter painter(&whole);
        painter.setFont(label->font());
        painter.setPen(label->palette().color(QPalette::WindowText));
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(0, metrics.ascent() + i * metrics.lineSpacing(), lines[i]);
    }
    const double share = double(inkOf(shown)) / double(inkOf(whole));
    EXPECT_GT(share, 0.9) << "of the text's writing the dialog shows " << share;
    EXPECT_LT(share, 1.1) << share;
    EXPECT_TRUE(pause(wait, path, 400, 0));
}
