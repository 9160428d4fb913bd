// The handheld window in the workbench: the device window's size, title and buttons, OK on Return, the
// widgets of each page drawn from the page model and answering taps through it, pictures from picts/,
// and a window closed by hand ending the run as a time-out.
#include "platform/HeadlessPlatform.h"
#include "questionnaire/ParseUTF8.h"
#include "questionnaire/QDFExecute.h"
#include "questionnaire/qdf_config.h"
#include "questionnaire/window/HandheldWidgets.h"
#include "questionnaire/window/HandheldWindow.h"
#include "questionnaire/window/QtRunnerHost.h"
#include "tests/support/OffscreenApp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

using namespace qdf;

namespace {

// Turns the event loop until the condition holds or the time runs out.
template <typename Condition>
bool waitUntil(Condition done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The application exists before the fixture's window is made.
struct AppFirst {
    AppFirst() { ensureApp(); }
};

class HandheldTest : public ::testing::Test, private AppFirst {
protected:
    void SetUp() override
    {
        platform::install(&headless);
        reset_questionnaire_state();
        ASSERT_TRUE(home.isValid());
        qputenv("TMPDIR", home.path().toUtf8());
    }
    void TearDown() override
    {
        runner.reset();
        platform::install(nullptr);
        qunsetenv("TMPDIR");
    }

    // Compiles and starts the questionnaire in the window, as the editor's run action does.
    void start(const QString &source)
    {
        QFile f(home.filePath(QStringLiteral("q.qdf")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(source.toUtf8());
        f.close();
        ASSERT_EQ(ParseUTF8::ParsQDF(source, home.path()), 0);
        runner = std::make_unique<QDFExecute>(host, window);
        runner->runqdf(home.filePath(QStringLiteral("q.qdf")));
        QApplication::processEvents();
    }

    QByteArray copy() const
    {
        QFile f(home.filePath(QStringLiteral("routput_default.txt")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The records after the header fields.
    QByteArray records() const { return copy().mid(21).chopped(1); }

    QRect frame(int x, int y, int w, int h, int pageHeight) const { return QRect(x, pageHeight - y - h, w, h); }

    platform::HeadlessPlatform headless;
    QTemporaryDir home;
    QtRunnerHost host;
    HandheldWindow window;
    std::unique_ptr<QDFExecute> runner;
};

} // namespace

TEST_F(HandheldTest, DeviceWindowSizeTitleButtonsAndReturn)
{
    const struct {
        const char *san;
        const char *title;
        QSize size;
        QRect ok, back;
    } cases[] = {
        {"", "Device iPad", {1024, 768}, QRect(622, 768 - 48 - 60, 100, 60), QRect(305, 768 - 48 - 60, 100, 60)},
        {"SAN ipod\n", "Device iPod", {320, 480}, QRect(185, 480 - 40 - 60, 100, 60), QRect(42, 480 - 40 - 60, 100, 60)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.san);
        reset_questionnaire_state();
        start(QString::fromLatin1(c.san) +
              QStringLiteral("PSEL 0\nASK1 \"@Q1@One?\" 2 \"a\" \"b\"\nASK1 \"@Q2@Two?\" 2 \"c\" \"d\"\nEND\n"));
        QWidget &w = window.widget();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.windowTitle(), QString::fromLatin1(c.title));
        EXPECT_EQ(w.size(), c.size);
        EXPECT_EQ(window.backdrop().geometry(), QRect(QPoint(0, 0), c.size));
        EXPECT_EQ(window.okButton().geometry(), c.ok);
        EXPECT_TRUE(window.okButton().isVisible());
        EXPECT_FALSE(window.backButton().isVisible());

        // Return presses OK; BACK then stands where the device has it.
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        EXPECT_EQ(runner->position(), 1); // the first ASK1, after PSEL
        QTest::keyClick(&w, Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return runner->position() == 2; }, 2000));
        EXPECT_TRUE(window.backButton().isVisible());
        EXPECT_EQ(window.backButton().geometry(), c.back);
        QTest::mouseClick(&window.backButton(), Qt::LeftButton);
        EXPECT_EQ(runner->position(), 1);
        runner.reset();
    }
}

TEST_F(HandheldTest, CentredPlacementCoversTheScreenWithTheDeviceInItsMiddle)
{
    start(QStringLiteral("SAN ipodcenter\nPSEL 0\nASK1 \"@Q1@One?\" 2 \"a\" \"b\"\nEND\n"));
    const QRect s = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window.widget().windowTitle(), QStringLiteral("Device iPod"));
    EXPECT_EQ(window.widget().size(), s.size());
    EXPECT_EQ(window.backdrop().geometry(), QRect(s.width() / 2 - 160, s.height() / 2 - 240, 320, 480));
    EXPECT_EQ(window.okButton().geometry(), QRect(185, 480 - 40 - 60, 100, 60));
}

TEST_F(HandheldTest, ChoiceButtonsShowTheModelAndItsPictures)
{
    QDir(home.path()).mkpath(QStringLiteral("picts"));
    QImage thumb(40, 20, QImage::Format_RGB32);
    thumb.fill(Qt::red);
    ASSERT_TRUE(thumb.save(home.filePath(QStringLiteral("picts/thumb07.png"))));
    QString answers;
    for (int i = 0; i < 15; ++i)
        answers += QStringLiteral(" \"a%1\"").arg(i);
    start(QStringLiteral("ASKM \"@M@!07Which?\" 16 2 \"!07Apples\"") + answers + QStringLiteral("\nEND\n"));

    const Page &page = window.page();
    const auto &buttons = window.answerButtons();
    ASSERT_EQ(buttons.size(), 16u);
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->text(), page.answers[i].title);
        const Frame &f = page.answers[i].frame;
        EXPECT_EQ(buttons[i]->geometry(), frame(f.x, f.y, f.w, f.h, 768));
    }
    EXPECT_EQ(buttons[8]->geometry().x(), 505 + 9); // the second column
    EXPECT_EQ(buttons[0]->text(), QStringLiteral(" Apples"));
    EXPECT_TRUE(buttons[0]->hasPicture());
    EXPECT_FALSE(buttons[1]->hasPicture());
    // The question's picture: 100 high, 200 wide from the file's 2:1, the question beside it.
    ASSERT_NE(window.questionPicture(), nullptr);
    EXPECT_EQ(window.questionPicture()->geometry(), frame(5, 768 - 45 - 100, 200, 100, 768));
    EXPECT_FALSE(window.questionPicture()->pixmap().isNull());
    EXPECT_EQ(window.questionView().geometry().x(), 205);
    EXPECT_EQ(window.questionView().toPlainText(), QStringLiteral("Which?"));
    EXPECT_FALSE(window.okButton().isVisible());

    // Taps: green and marked; the third tap past the maximum of 2 changes nothing.
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    QTest::mouseClick(buttons[9], Qt::LeftButton);
    QTest::mouseClick(buttons[3], Qt::LeftButton);
    EXPECT_EQ(buttons[2]->text(), QStringLiteral(" <a1>"));
    EXPECT_EQ(buttons[2]->TitleColor(), QColor(0, 160, 0));
    EXPECT_EQ(buttons[2]->Cstate(), 1);
    EXPECT_EQ(buttons[3]->text(), QStringLiteral(" a2"));
    EXPECT_EQ(buttons[3]->TitleColor(), QColor(Qt::black));
    EXPECT_TRUE(window.okButton().isVisible());
    QTest::mouseClick(&window.okButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !runner->running(); }, 5000));
    EXPECT_TRUE(records().startsWith("f5\t00\t0204\t02\t")) << records().constData();
}

TEST_F(HandheldTest, ScaleSliderAndInputPagesAnswerThroughTheModel)
{
    start(QStringLiteral("SCALE \":a:b:c\" \"0:none\" \"10:all\"\nASK2 \"@S@&$1How?\"\nGOP 8192\nASKA \"@A@Much?\"\n"
                         "INPUT \"@I@Say\" 48\nEND\n"));
    const auto &segments = window.segmentButtons();
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[2]->text(), QStringLiteral("c"));
    EXPECT_TRUE(segments[2]->isChecked());
    EXPECT_EQ(segments[0]->parentWidget()->geometry(), frame(20, 768 - 460 - 40, 984, 40, 768));
    EXPECT_EQ(window.questionView().toPlainText(), QStringLiteral("How?"));
    EXPECT_TRUE(window.questionView().font().bold());
    QTest::mouseClick(segments[0], Qt::LeftButton);
    EXPECT_TRUE(segments[0]->isChecked());
    EXPECT_EQ(segindex, 0);
    // The chosen segment is plain to see: a strong colour against the white of the others.
    {
        const QImage chosen = segments[0]->grab().toImage(), other = segments[1]->grab().toImage();
        const QColor a = chosen.pixelColor(chosen.width() / 2, 4), b = other.pixelColor(other.width() / 2, 4);
        EXPECT_GT(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()), 200)
            << a.name().toStdString() << " " << b.name().toStdString();
    }
    QTest::mouseClick(&window.okButton(), Qt::LeftButton);

    ASSERT_NE(window.slider(), nullptr);
    EXPECT_EQ(window.slider()->value(), 50);
    window.slider()->setValue(57);
    EXPECT_EQ(segindex, 57);
    QTest::mouseClick(&window.okButton(), Qt::LeftButton);

    // iPad input with a minimum of 3 characters: OK from the second character on.
    EXPECT_FALSE(window.okButton().isVisible());
    QTest::keyClicks(&window.inputView(), QStringLiteral("h"));
    EXPECT_FALSE(window.okButton().isVisible());
    QTest::keyClicks(&window.inputView(), QStringLiteral("i"));
    EXPECT_TRUE(window.okButton().isVisible());
    QTest::mouseClick(&window.okButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !runner->running(); }, 5000));
    EXPECT_TRUE(records().startsWith("fb\t03\t0000\t")) << records().constData();
    EXPECT_TRUE(records().contains("0039\tf9\t")) << records().constData();
    EXPECT_TRUE(records().endsWith("hi\tff\t")) << records().constData();
}

TEST_F(HandheldTest, TimePickerStepsAndRecordsTheTimeSet)
{
    start(QStringLiteral("GOP 1024\nTIMS \"@T@When did you wake?\" 1\nEND\n"));
    NSPickerView *picker = window.picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->geometry(), frame((1024 - 300) / 2, 768 - 165 - 155, 300, 150, 768));
    EXPECT_EQ(picker->shownDigits(), QStringLiteral("2200"));
    EXPECT_FALSE(window.okButton().isVisible());
    QTest::mouseClick(picker->down(0), Qt::LeftButton); // 22 -> 12
    QTest::mouseClick(picker->up(1), Qt::LeftButton);   // 12 -> 13
    QTest::mouseClick(picker->down(2), Qt::LeftButton); // :00 -> :50
    QTest::mouseClick(picker->up(3), Qt::LeftButton);   // :50 -> :51
    EXPECT_EQ(picker->shownDigits(), QStringLiteral("1351"));
    EXPECT_TRUE(window.okButton().isVisible());
    QTest::mouseClick(&window.okButton(), Qt::LeftButton);
    EXPECT_EQ(window.picker(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !runner->running(); }, 5000));
    EXPECT_EQ(records(), "f3\t00\t01\t0d\t33\tff\t");
}

// The number pickers: TIMS 2 shows four digit columns, TIMS 3 two (the columns in front hidden with their
// steppers), and the number set is recorded.
TEST_F(HandheldTest, NumberPickersShowTheirDigitColumns)
{
    struct Case {
        int kind;
        int columns;
        const char *record; // after one step up of the units
    };
    for (const Case &c : {Case{2, 4, "f3\t00\t02\t00\t01\tff\t"}, Case{3, 2, "f3\t00\t03\t00\t01\tff\t"}}) {
        start(QStringLiteral("TIMS \"@CUPS@How many cups?\" %1\nEND\n").arg(c.kind));
        NSPickerView *picker = window.picker();
        ASSERT_NE(picker, nullptr) << c.kind;
        EXPECT_EQ(picker->shownDigits(), QString(c.columns, u'0')) << c.kind;
        QRect shown;
        for (int col = 0; col < 4; ++col) {
            const bool shows = col >= 4 - c.columns;
            EXPECT_EQ(picker->up(col)->isVisible(), shows) << c.kind << " column " << col;
            EXPECT_EQ(picker->down(col)->isVisible(), shows) << c.kind << " column " << col;
            if (shows)
                shown |= picker->up(col)->geometry() | picker->down(col)->geometry();
        }
        // The box fits the columns that show: the same margin on either side of them, and its left edge
        // where the page puts the picker.
        EXPECT_EQ(picker->x(), (1024 - 300) / 2) << c.kind;
        EXPECT_GT(shown.left(), 0) << c.kind;
        EXPECT_EQ(picker->width() - 1 - shown.right(), shown.left()) << c.kind;
        EXPECT_LT(picker->width(), 60 * c.columns + 40 * (c.columns - 1) + 2 * shown.left()) << c.kind;
        QTest::mouseClick(picker->up(3), Qt::LeftButton);
        EXPECT_EQ(picker->shownDigits(), QString(c.columns - 1, u'0') + QStringLiteral("1")) << c.kind;
        QTest::mouseClick(&window.okButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !runner->running(); }, 5000)) << c.kind;
        EXPECT_EQ(records(), c.record) << c.kind;
        runner.reset();
        reset_questionnaire_state();
        QFile::remove(home.filePath(QStringLiteral("routput_default.txt")));
    }
}

TEST_F(HandheldTest, ClosingTheWindowByHandEndsTheRunAsATimeOut)
{
    start(QStringLiteral("TOUT 600\nASK1 \"@Q1@One?\" 2 \"a\" \"b\"\nEND\n"));
    ASSERT_TRUE(runner->running());
    window.widget().close();
    ASSERT_TRUE(waitUntil([&] { return !runner->running(); }, 8000));
    EXPECT_EQ(records(), "fe\t");
    EXPECT_FALSE(window.widget().isVisible());
}

// In the workbench's window: a pipe in place of a picture shows no picture (never waited on), and a pipe in
// place of the readable result is neither waited on nor replaced; the window's alert at the run's end names
// each file with its reason.
TEST_F(HandheldTest, TheAlertNamesEachFileTheRunCouldNotUse)
{
    QDir(home.path()).mkpath(QStringLiteral("picts"));
    const QString picture = home.filePath(QStringLiteral("picts/thumb07.png"));
    const QString readable = home.filePath(QStringLiteral("us_output.txt"));
    for (const QString &pipe : {picture, readable})
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    start(QStringLiteral("PSEL 0\nASK1 \"@Q1@!07Which?\" 2 \"!07Apples\" \"Pears\"\nEND\n"));
    ASSERT_TRUE(runner->running());
    ASSERT_NE(window.questionPicture(), nullptr);
    EXPECT_TRUE(window.questionPicture()->pixmap().isNull());
    EXPECT_FALSE(window.answerButtons().at(0)->hasPicture());
    EXPECT_TRUE(headless.alerts.empty()) << "told at the end of the run, not in the middle of it";
    QTest::mouseClick(&window.okButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !runner->running(); }, 5000));
    ASSERT_EQ(headless.alerts.size(), 1u);
    EXPECT_EQ(headless.alerts[0].title, QStringLiteral("Questionnaire"));
    EXPECT_EQ(headless.alerts[0].text, QStringLiteral("cannot read %1: not a regular file\n"
                                                      "cannot write %2: no program is reading the pipe\n"
                                                      "the results of this run were not made")
                                           .arg(picture, readable));
    EXPECT_TRUE(runner->resultsUnwritten());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(readable).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe stays";
}

// In the workbench's window: a workbook that cannot be written (a pipe in its place) keeps its table from
// being written too, and the alert names each with its reason and then which result files hold the run.
TEST_F(HandheldTest, TheAlertNamesTheResultFilesThatHoldTheRun)
{
    const QString table = home.filePath(QStringLiteral("output_default.txt"));
    const QString book = home.filePath(QStringLiteral("output_default.xls"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(book).constData(), 0600), 0);
    start(QStringLiteral("PSEL 0\nASK1 \"@Q1@Which?\" 2 \"Apples\" \"Pears\"\nEND\n"));
    ASSERT_TRUE(runner->running());
    QTest::mouseClick(&window.okButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !runner->running(); }, 5000));
    ASSERT_EQ(headless.alerts.size(), 1u);
    EXPECT_EQ(headless.alerts[0].text,
              QStringLiteral("cannot write %2: no program is reading the pipe\n"
                             "cannot write %1: left as it was, because %2 could not be written (a table and its "
                             "workbook always hold the same run)\n"
                             "the results of this run were written only to %3; not to %1, %2 and %4")
                  .arg(table, book, home.filePath(QStringLiteral("us_output.txt")),
                       home.filePath(QStringLiteral("output.sps"))));
    EXPECT_TRUE(runner->resultsUnwritten());
    EXPECT_FALSE(QFileInfo::exists(table));
}

// The user-data page refuses a participant id longer than the 7 characters the record holds: OK tells why
// in an alert and the page stays as it is, typed text included; a shorter id is then taken and recorded.
TEST_F(HandheldTest, TheUserPageRefusesAnIdLongerThanSevenCharacters)
{
    start(QStringLiteral("SAN ipod\nASKU \"@ID@Who?\"\nEND\n"));
    QLineEdit *id = window.userIdField();
    ASSERT_NE(id, nullptr);
    QTest::keyClicks(id, QStringLiteral("Subject01"));
    QTest::mouseClick(&window.okButton(), Qt::LeftButton);
    ASSERT_EQ(headless.alerts.size(), 1u);
    EXPECT_EQ(headless.alerts[0].title, QStringLiteral("Questionnaire"));
    EXPECT_EQ(headless.alerts[0].text, QStringLiteral("The participant id Subject01 is too long: at most 7 characters."));
    EXPECT_TRUE(runner->running());
    EXPECT_EQ(runner->waitingPage(), ASKU);
    ASSERT_EQ(window.userIdField(), id) << "the page stays";
    EXPECT_EQ(id->text(), QStringLiteral("Subject01"));
    EXPECT_TRUE(window.okButton().isVisible());

    for (int i = 0; i < 3; ++i)
        QTest::keyClick(id, Qt::Key_Backspace);
    QTest::keyClicks(id, QStringLiteral("2"));
    QTest::mouseClick(&window.okButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !runner->running(); }, 5000));
    EXPECT_EQ(headless.alerts.size(), 1u);
    QFile f(home.filePath(QStringLiteral("routput_Subjec2.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("\tSubjec2\t"));
}

// In the workbench's window too, an id is counted in characters (an emoji is one of the seven) and names
// files of its own: letters of any script as they are, the emoji escaped.
TEST_F(HandheldTest, TheUserPageTakesSevenCharactersWithAnEmojiAndNamesTheirFiles)
{
    start(QStringLiteral("SAN ipod\nASKU \"@ID@Who?\"\nEND\n"));
    QLineEdit *id = window.userIdField();
    ASSERT_NE(id, nullptr);
    // Each character a key of its own, as a keyboard layout or an input method hands it over (the emoji's
    // one key carries both of its UTF-16 units).
    for (const char32_t c : QStringLiteral("J\u00f6rgen\U0001F600").toUcs4()) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, 0, Qt::NoModifier, QString::fromUcs4(&c, 1));
            QApplication::sendEvent(id, &key);
        }
    }
    ASSERT_EQ(id->text(), QStringLiteral("J\u00f6rgen\U0001F600"));
    QTest::mouseClick(&window.okButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !runner->running(); }, 5000));
    EXPECT_TRUE(headless.alerts.empty()) << headless.alerts[0].text.toStdString();
    QFile f(home.filePath(QStringLiteral("routput_J\u00f6rgen%F0%9F%98%80.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << QDir(home.path()).entryList().join(u' ').toStdString();
    EXPECT_TRUE(f.readAll().contains("\tJ\xC3\xB6rgen\xF0\x9F\x98\x80\t"));
}
