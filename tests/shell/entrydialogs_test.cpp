/*
 * Drives the program's modal dialogs without a user. A test first queues a responder, a function
 * that reads the fields, fills them in and closes the dialog, and then makes the call that opens
 * it; that call returns only once the dialog is closed, so the queueing has to come first. Results
 * are checked in the return value or in global state: userinfo, the number variables in buffers
 * and the text variables in sbuffers. The fixtures build on one another: the base one checks that
 * the queue was used up, one adds a study folder with subjects, and one sets up the engine so that
 * compiled scripts open the dialogs.
 */
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_structs.h"
#include "engine/extension.h"
#include "engine/extension_reset.h"
#include "shell/dialogstatements.h"
#include "shell/entrydialogs.h"
#include "shell/modal.h"
#include "shell/portchooser.h"
#include "shell/scriptdialogs.h"
#include "shell/subjectbox.h"
#include "shell/subsystems.h"
#include "shell_test_support.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <functional>

namespace {

// Each test starts with an empty responder queue and must use up what it queued.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        modal::clearResponders();
    }
    void TearDown() override
    {
        // A responder left over means that an expected dialog never opened; an unanswered dialog
        // means that one opened which the test did not expect. Either fails the test, even when
        // its own checks passed.
        EXPECT_EQ(modal::pendingResponders(), 0);
        EXPECT_EQ(modal::unansweredDialogs(), 0);
        modal::clearResponders();
    }
    HeadlessScope scope;
};

// Queues act for the next dialog and checks that this dialog is a D. With another class the
// assertion leaves the lambda before act runs, so act never sees a wrong type. act is captured by
// value because it runs after respondAs has returned; what act itself captures by reference must
// live until the dialog has closed.
template <class D>
void respondAs(std::function<void(D &)> act)
{
    modal::respond([act](QDialog &d) {
        auto *dialog = qobject_cast<D *>(&d);
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
    });
}

} // namespace

TEST_F(DialogTest, NumberAndTextEntry)
{
    // Filled in by the responders and checked after the call, since the dialog's fields are only
    // reached through the responder.
    QString shown, title, label;
    respondAs<numbers>([&](numbers &d) {
        shown = d.number->text();
        title = d.windowTitle();
        label = d.label->text();
        d.number->setText(QStringLiteral("2,5"));
        d.OKButton();
    });
    EXPECT_DOUBLE_EQ(ask_number(QStringLiteral("Weight"), 3, 10, 20), 2.5) << "a decimal comma is a point";
    // The preset 3 is shown with two decimals and padded to five characters, hence the leading
    // blank.
    EXPECT_EQ(shown, QStringLiteral(" 3.00"));
    EXPECT_EQ(title, QStringLiteral("Weight"));
    EXPECT_EQ(label, QStringLiteral("enter number"));

    // 99 is in the field when Cancel is pressed, so a result of 3 shows that the typed text is
    // dropped.
    respondAs<numbers>([](numbers &d) {
        d.number->setText(QStringLiteral("99"));
        d.CancelButton();
    });
    EXPECT_DOUBLE_EQ(ask_number(QStringLiteral("Weight"), 3, 10, 20), 3) << "Cancel keeps the preset";

    respondAs<numbers>([&](numbers &d) {
        shown = d.number->text();
        label = d.label->text();
        d.number->setText(QStringLiteral("Ada"));
        d.accept(); // Return
    });
    EXPECT_EQ(ask_text(QStringLiteral("Name"), QStringLiteral("anon"), 0, 0), QStringLiteral("Ada"));
    EXPECT_EQ(shown, QStringLiteral("anon"));
    EXPECT_EQ(label, QStringLiteral("enter string"));
    // Unlike the number entry, a cancelled text entry does not fall back to its preset: the result
    // is empty, not "anon".
    respondAs<numbers>([](numbers &d) { d.reject(); });
    EXPECT_EQ(ask_text(QStringLiteral("Name"), QStringLiteral("anon"), 0, 0), QString()) << "Cancel gives no text";
}

// A dialog opens with its field's text selected, as desktop dialogs do: what the user types replaces the
// preset (typing 40 over 100 gives 40, not 100.0040).
TEST_F(DialogTest, TypingReplacesThePreset)
{
    struct Case {
        const char *what;
        // Each opener turns its result into text, so dialogs that return a number, a text or an
        // optional can share one loop. A cancelled line number would come out as -1.
        std::function<QString()> open; // opens the dialog, returns its result as text
        const char *typed;
        const char *result;
    };
    const auto type = [](QLineEdit *field, const char *text) {
        QTest::keyClicks(field, QString::fromLatin1(text));
    };
    const Case cases[] = {
        {"number", [] { return QString::number(ask_number(QStringLiteral("Range"), 100, 10, 20)); }, "40", "40"},
        {"text", [] { return ask_text(QStringLiteral("Name"), QStringLiteral("anon"), 10, 20); }, "Ada", "Ada"},
        {"line", [] { return ask_line(QStringLiteral("Enter TCP URL"), QStringLiteral("127.0.0.1:5000"), 0, 0).value_or(QString()); },
         "10.0.0.2:80", "10.0.0.2:80"},
        {"go to line", [] { return QString::number(ask_line_number().value_or(-1)); }, "12", "12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString selected, preset;
        // The cases open dialogs of different classes, so the field is looked up by its type
        // instead of through a typed responder.
        modal::respond([&](QDialog &d) {
            auto *field = d.findChild<QLineEdit *>();
            ASSERT_NE(field, nullptr);
            // Preset and selection have to be read before the typing, which replaces both.
            preset = field->text();
            selected = field->selectedText();
            type(field, c.typed);
            // Return closes the dialog, and with that the call to open() below comes back.
            QTest::keyClick(field, Qt::Key_Return);
        });
        EXPECT_EQ(c.open(), QString::fromLatin1(c.result));
        // With an empty preset the next check would compare two empty texts and prove nothing.
        EXPECT_FALSE(preset.isEmpty());
        EXPECT_EQ(selected, preset) << "the whole preset is selected";
    }
}

TEST_F(DialogTest, EntryDialogsStayOnScreen)
{
    scope.headless.displayList = {QRect(0, 0, 800, 600)};
    QRect frame;
    respondAs<numbers>([&](numbers &d) {
        frame = d.geometry();
        d.OKButton();
    });
    // The point lies far to the right of the 800 x 600 display and above it, so the dialog has to
    // be moved in both directions to fit.
    ask_number(QStringLiteral("far"), 1, 5000, -400);
    EXPECT_TRUE(QRect(0, 0, 800, 600).contains(frame)) << frame.x() << "," << frame.y();

    respondAs<txtinput>([&](txtinput &d) {
        frame = d.geometry();
        d.OKButton();
    });
    ask_line(QStringLiteral("Enter TCP URL"), QStringLiteral("127.0.0.1:80"), 100, 500);
    EXPECT_EQ(frame.left(), 100);
    // top() + height() is used because QRect::bottom() is one less, 499 here.
    EXPECT_EQ(frame.top() + frame.height(), 500) << "the bottom-left corner goes to the point";
}

TEST_F(DialogTest, LineTextAndGoToLine)
{
    respondAs<txtinput>([](txtinput &d) {
        EXPECT_EQ(d.label->text(), QStringLiteral("Enter TCP URL"));
        d.number->setText(QStringLiteral("10.0.0.2:4001"));
        d.OKButton();
    });
    EXPECT_EQ(ask_line(QStringLiteral("Enter TCP URL"), QStringLiteral("x")), QStringLiteral("10.0.0.2:4001"));
    respondAs<txtinput>([](txtinput &d) { d.CancelButton(); });
    EXPECT_EQ(ask_line(QStringLiteral("Enter TCP URL"), QStringLiteral("x")), std::nullopt);

    respondAs<GoToLine>([](GoToLine &d) {
        EXPECT_EQ(d.number->text(), QStringLiteral("0"));
        d.OKButton();
    });
    // An untouched field gives 0 and Cancel gives no value, so a caller can tell the two apart.
    EXPECT_EQ(ask_line_number(), 0) << "untouched, the field passes 0";
    respondAs<GoToLine>([](GoToLine &d) {
        d.number->setText(QStringLiteral("17.9"));
        d.OKButton();
    });
    EXPECT_EQ(ask_line_number(), 17);
    respondAs<GoToLine>([](GoToLine &d) { d.CancelButton(); });
    EXPECT_EQ(ask_line_number(), std::nullopt);
}

TEST_F(DialogTest, SubjectDataStoresEveryFieldOnOk)
{
    userinfo = USER{};
    userinfo.userid = QStringLiteral("P1");
    userinfo.vname = QStringLiteral("Ada");
    userinfo.gender = 1;
    userinfo.school = 2;
    userinfo.age = 30;
    // With 0 the name and gender cells are locked while the user id stays open. The second round
    // sets 1 and changes age and gender.
    userconfig = 0;
    respondAs<userdata>([](userdata &d) {
        EXPECT_EQ(d.gender->checkedId(), 1) << "the second gender cell for gender 1";
        EXPECT_EQ(d.age->text(), QStringLiteral(" 30"));
        EXPECT_FALSE(d.vname->isEnabled());
        EXPECT_FALSE(d.gender->button(0)->isEnabled());
        EXPECT_TRUE(d.userid->isEnabled());
        d.userid->setText(QStringLiteral("P2"));
        d.OKBUtton();
    });
    run_userdata_dialog();
    EXPECT_EQ(userinfo.userid, QStringLiteral("P2"));
    EXPECT_EQ(userinfo.vname, QStringLiteral("Ada")) << "the shown values are stored again";
    EXPECT_EQ(userinfo.gender, 1);
    EXPECT_EQ(userinfo.school, 2);

    userconfig = 1;
    respondAs<userdata>([](userdata &d) {
        // Age is stored as a whole number with the fraction cut off, so 23.7 becomes 23.
        d.age->setText(QStringLiteral("23.7"));
        d.gender->button(0)->setChecked(true);
        d.OKBUtton();
    });
    run_userdata_dialog();
    EXPECT_EQ(userinfo.age, 23);
    EXPECT_EQ(userinfo.gender, 0);

    // A copy taken before the dialog, because the dialog works on the global userinfo itself.
    const USER before = userinfo;
    respondAs<userdata>([](userdata &d) {
        d.userid->setText(QStringLiteral("changed"));
        d.CancelButton();
    });
    run_userdata_dialog();
    EXPECT_EQ(userinfo.userid, before.userid);
}

TEST(SubjectNames, PartsByPositionAndSafeNames)
{
    QStringList names{"s10", "s2", "s02b", "a", "s2a", "s"};
    std::stable_sort(names.begin(), names.end(), subjects::numericLess);
    // Runs of digits compare by value, so s2 comes before s10. 02 counts as 2, which leaves the
    // letters to decide between s2a and s02b.
    EXPECT_EQ(names, (QStringList{"a", "s", "s2", "s2a", "s02b", "s10"}));

    // The parts are split at "-": last name, first name, gender letter (w gives 1, m gives 0) and
    // the birth date as day, month, year, so 01021990 is 1 February 1990.
    const subjects::Subject s = subjects::parseSubjectName(QStringLiteral("Muster-Erika-w-01021990"));
    EXPECT_EQ(s.nname, QStringLiteral("Muster"));
    EXPECT_EQ(s.vname, QStringLiteral("Erika"));
    EXPECT_EQ(s.gender, 1);
    EXPECT_EQ(s.birth, QDate(1990, 2, 1));
    const subjects::Subject shortName = subjects::parseSubjectName(QStringLiteral("x"));
    EXPECT_EQ(shortName.vname, QString());
    EXPECT_FALSE(shortName.birth.isValid());
    EXPECT_EQ(subjects::subjectName(QStringLiteral("Muster"), QStringLiteral("Max"), 0, QDate(2001, 12, 3)),
              QStringLiteral("Muster-Max-m-03122001"));

    // The last name fails for its "-", which separates the parts of a folder name, and not for its
    // umlaut: the check below accepts that one.
    for (const char *bad : {"", "..", ".hidden", "a/b", "a\\b", "Meyer-Lüdenscheidt"})
        EXPECT_FALSE(subjects::validNamePart(QString::fromUtf8(bad))) << bad;
    EXPECT_TRUE(subjects::validNamePart(QStringLiteral("Lüdenscheidt")));

    // The identifier is the fifth part of the name, day, month, year, hour and minute in twelve
    // digits. A name with only three parts has none.
    EXPECT_EQ(subjects::recordingId(QStringLiteral("a-b-c-d-010320241530-x")), QStringLiteral("010320241530"));
    EXPECT_EQ(subjects::recordingId(QStringLiteral("a-b-c")), std::nullopt);
    EXPECT_EQ(subjects::recordingTitle(3, QStringLiteral("010320241530")), QStringLiteral("03 : 01-03-2024  15:30"));
    EXPECT_EQ(subjects::recordingTitle(1, QStringLiteral("0103")), QStringLiteral("01 : 01-03-  :"))
        << "a short identifier is never read past its end";
}

namespace {

class SubjectBoxTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        QDir d(study.path());
        // Created out of order and with a hidden folder among them, so the list must both sort the
        // names and leave one out.
        for (const char *sub : {"subject10", "subject2", ".hidden", "Muster-Erika-w-01021990"})
            d.mkpath(QString::fromUtf8(sub));
        // The later recording is written first and one name starts with a dot: the box has to show
        // two entries, March before May.
        for (const char *rec : {"x-y-z-q-030520240910-a", "x-y-z-q-010320241530-b", ".dot-y-z-q-030520240000"})
            writeFile(d.filePath(QStringLiteral("Muster-Erika-w-01021990/") + QString::fromUtf8(rec)), "");
        // The box reads its filter from the result variable, so text left by an earlier test would
        // shorten the list of recordings.
        for (QString &s : sbuffers)
            s.clear();
    }
    QTemporaryDir study;
};

} // namespace

TEST_F(SubjectBoxTest, ListsSubjectsAndRecordings)
{
    EXPECT_EQ(subjects::listEntries(study.path()),
              (QStringList{"Muster-Erika-w-01021990", "subject2", "subject10"}));
    QStringList listed;
    // The first subject is already chosen when the box opens, so its parts can be checked without
    // selecting anything.
    respondAs<us_sbox>([&](us_sbox &d) {
        for (int i = 0; i < d.selector->count(); ++i)
            listed << d.selector->itemText(i);
        EXPECT_EQ(d.nname->text(), QStringLiteral("Muster"));
        EXPECT_EQ(d.vname->text(), QStringLiteral("Erika"));
        EXPECT_EQ(d.gender->checkedId(), 1);
        EXPECT_EQ(d.birthdate->date(), QDate(1990, 2, 1));
        ASSERT_EQ(d.recdate->count(), 2);
        EXPECT_EQ(d.recdate->itemText(0), QStringLiteral("01 : 01-03-2024  15:30"));
        d.Selrecdate(0);
        d.OKButton();
    });
    // Variable numbers count from 1, so the 3 means sbuffers[2]. A 0 for the name variable stands
    // for none.
    run_subject_box(QStringLiteral("Subjects"), study.path(), 0, 0, 3, 0, 0);
    EXPECT_EQ(listed, (QStringList{"Muster-Erika-w-01021990", "subject2", "subject10"}));
    EXPECT_EQ(sbuffers[2], QStringLiteral("Muster-Erika-w-01021990-010320241530"));

    // The filter text comes from the result variable; without a choice the last listed recording counts.
    sbuffers[2] = QStringLiteral("0305");
    respondAs<us_sbox>([](us_sbox &d) {
        // "0305" fits only the recording of 3 May, 030520240910; the one of 1 March drops out.
        EXPECT_EQ(d.recdate->count(), 1);
        d.OKButton();
    });
    run_subject_box(QStringLiteral("Subjects"), study.path(), 0, 0, 3, 0, 0);
    EXPECT_EQ(sbuffers[2], QStringLiteral("Muster-Erika-w-01021990-030520240910"));

    // A subject without recordings yields its name and a trailing "-"; Cancel empties the variable.
    respondAs<us_sbox>([](us_sbox &d) {
        // Entry 1 is subject2, whose folder is empty and whose name has no "-", so one result
        // covers both a missing recording and missing name parts.
        d.selector->setCurrentIndex(1);
        d.Selector(1);
        d.OKButton();
    });
    run_subject_box(QStringLiteral("Subjects"), study.path(), 0, 0, 3, 0, 0);
    EXPECT_EQ(sbuffers[2], QStringLiteral("subject2--m-01021990-")) << "a short name leaves its parts empty";
    respondAs<us_sbox>([](us_sbox &d) { d.CancelButton(); });
    run_subject_box(QStringLiteral("Subjects"), study.path(), 0, 0, 3, 0, 0);
    EXPECT_EQ(sbuffers[2], QString());
}

TEST_F(SubjectBoxTest, NewSubjectIsCheckedCreatedAndListed)
{
    int frogs = 0;
    respondAs<us_sbox>([&](us_sbox &d) {
        EXPECT_TRUE(d.selector->isHidden());
        d.OKButton(); // no names yet
        EXPECT_TRUE(d.isVisible());
        d.vname->setText(QStringLiteral("../up"));
        d.nname->setText(QStringLiteral("Neu"));
        d.OKButton(); // a name that would climb out of the study folder
        d.vname->setText(QStringLiteral("Anna"));
        d.nname->setText(QStringLiteral("Neu-Mann"));
        d.OKButton(); // a "-" would shift the parts of the folder name
        // Counted before the OK that succeeds, so the number covers the three refused attempts
        // alone. Each refusal sounds once and leaves the box open.
        frogs = int(std::count(scope.headless.sounds.begin(), scope.headless.sounds.end(), QStringLiteral("Frog")));
        d.nname->setText(QStringLiteral("Neu"));
        d.birthdate->setDate(QDate(2000, 7, 4));
        d.OKButton(); // creates the folder and goes back to the list
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.selector->isHidden());
        EXPECT_NE(d.selector->findText(QStringLiteral("Neu-Anna-m-04072000")), -1);
        // Cancel comes after the creation, so the checks below also show that it does not undo the
        // new folder or its name variable.
        d.CancelButton();
    });
    run_subject_box(QStringLiteral("New"), study.path(), 0, 0, 3, 4, 1);
    EXPECT_EQ(frogs, 3);
    EXPECT_EQ(sbuffers[3], QStringLiteral("Neu-Anna-m-04072000")) << "the name variable is written on creation";
    const QFileInfo created(study.filePath(QStringLiteral("Neu-Anna-m-04072000")));
    EXPECT_TRUE(created.isDir());
    // The folder holds data about a person, so neither the group nor others may read it.
    EXPECT_EQ(created.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // "../up" would have ended beside the study folder, so that is where the test looks for it.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(study.path()).dir().filePath(QStringLiteral("up"))));
}

namespace {

// Compiles the text, runs it from the start and returns the runtime error, 0 for none. A script's
// results stay in buffers and sbuffers, where the caller reads them. A compile error is reported
// with EXPECT, since the ASSERT macros cannot be used in a function that returns a value.
int32_t runScript(const QString &text)
{
    TCL_EXECUTE ex;
    TCL_COMPILER compiler;
    EXPECT_EQ(compiler.compile(text, &ex), 0) << text.toStdString();
    ex.tcl_execute(0);
    return ex.rterror;
}

class StatementTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // The reset comes before the registrations, so that the statements the scripts use are
        // installed on a fresh engine.
        engine_reset();
        install_subsystems();
        register_dialog_statements();
    }
    void TearDown() override
    {
        // The subsystems installed in SetUp go too: a later test that registers a query of its own (the
        // screens' view, say) must not find the screens' registration still in place.
        unregister_all_extensions();
        engine_reset();
        prglen = 0; // the compile report of other tests reads the last program's length
        DialogTest::TearDown();
    }
};

} // namespace

TEST_F(StatementTest, AskNamesItsButtonsFromTheText)
{
    // answer is the index of the button pressed: 0, the first, makes b1 1, and 1 makes it 0. The
    // text is split only if it has at least three parts, so "Time: now" stays whole with OK and
    // Cancel, and a fourth part such as "more" is ignored.
    struct Case {
        QString text;
        int answer;
        QString title;
        QStringList buttons;
        double value;
    } cases[] = {
        {"Continue?:Yes:No", 0, "Continue?", {"Yes", "No"}, 1},
        {"Continue?:Yes:No:more", 1, "Continue?", {"Yes", "No"}, 0},
        {"Time: now", 1, "Time: now", {"OK", "Cancel"}, 0},
        {"Go", 0, "Go", {"OK", "Cancel"}, 1},
    };
    for (const Case &c : cases) {
        scope.headless.alerts.clear();
        scope.headless.alertAnswers.enqueue(c.answer);
        EXPECT_EQ(runScript(QStringLiteral("b1 = ASK \"%1\"\n").arg(c.text)), 0);
        EXPECT_EQ(buffers[0], c.value) << c.text.toStdString();
        ASSERT_EQ(scope.headless.alerts.size(), 1u);
        EXPECT_EQ(scope.headless.alerts[0].title, c.title);
        EXPECT_EQ(scope.headless.alerts[0].text, QString());
        EXPECT_EQ(scope.headless.alerts[0].buttons, c.buttons);
    }
}

TEST_F(StatementTest, NumberAndTextEntryFromScripts)
{
    // Responders are used in the order they were queued, so this one answers FNUM and the next one
    // GSTR.
    respondAs<numbers>([](numbers &d) {
        d.number->setText(QStringLiteral("12.5"));
        d.OKButton();
    });
    respondAs<numbers>([](numbers &d) {
        d.number->setText(QStringLiteral("Ada"));
        d.OKButton();
    });
    EXPECT_EQ(runScript(QStringLiteral("b1 = FNUM \"Weight\", 10, 20, 72.5\ns1 = \"<\" + GSTR \"Name\", 0, 0, \"x\"\n")), 0);
    EXPECT_EQ(buffers[0], 12.5);
    // The entered text takes part in the expression like any other string, here behind "<".
    EXPECT_EQ(sbuffers[0], QStringLiteral("<Ada"));
}

TEST_F(StatementTest, ChooserVariablesAreRangeChecked)
{
    // The cases sit at the limits. SBOX refuses 2 as its first variable but takes 3, refuses 101,
    // and accepts a negative number as its last one. USBOX takes 100 but neither 0 nor 101.
    struct Case {
        QString script;
        bool opens;
    } cases[] = {
        {"SBOX \"p\", 0, 0, 2, 1, 5, 6, 7\n", false},
        {"SBOX \"p\", 0, 0, 3, 101, 5, 6, 7\n", false},
        {"SBOX \"p\", 0, 0, 3, 1, 5, 6, 101\n", false},
        {"SBOX \"p\", 0, 0, 3, 1, 5, 6, -5\n", true},
        {"USBOX \"s\", \"/study\", 0, 0, 0\n", false},
        {"USBOX \"s\", \"/study\", 0, 0, 101\n", false},
        {"USBOX \"s\", \"/study\", 0, 0, 100\n", true},
    };
    for (const Case &c : cases) {
        bool opened = false;
        // A responder is queued only where a dialog is due. In a refused case it would stay in the
        // queue and fail TearDown.
        if (c.opens)
            modal::respond([&](QDialog &d) {
                opened = true;
                d.reject();
            });
        EXPECT_EQ(runScript(c.script), c.opens ? 0 : RT_RANGE_ERROR) << c.script.toStdString();
        EXPECT_EQ(opened, c.opens) << c.script.toStdString();
    }
}

// The dialogs a script opens stand at the screen point of its script screen's window: (x, y from the
// top of the script screen) of a 200 x 100 screen whose window stands at (50, 60).
TEST_F(StatementTest, ScriptDialogsStandAtTheScreenPointOfTheScriptScreen)
{
    QList<QPoint> corners;
    // One responder for each of the four dialogs. Each is rejected, and the status of 0 shows that
    // a cancelled dialog does not stop the script.
    for (int i = 0; i < 4; ++i)
        modal::respond([&](QDialog &d) {
            corners << d.geometry().topLeft();
            d.reject();
        });
    EXPECT_EQ(runScript(QStringLiteral("SET SCREEN 200, 100, 50, 60\nNEW SCREEN\n"
                                       "b1 = FNUM \"w\", 10, 20, 1\n"
                                       "s1 = GSTR \"n\", 15, 25, \"x\"\n"
                                       "SBOX \"p\", 20, 30, 3, 1, 4, 5, 2\n"
                                       "USBOX \"s\", \"/study\", 30, 40, 2\n"
                                       "CLOSE SCREEN\n")),
              0);
    // Each corner is the script's point plus the window's place: FNUM at (10, 20) with (50, 60)
    // gives (60, 80), and USBOX at (30, 40) gives (80, 100).
    EXPECT_EQ(corners, (QList<QPoint>{{60, 80}, {65, 85}, {70, 90}, {80, 100}}));
}

// Without a script screen a dialog's point counts from the top left of the display, as the script gives
// it, also after SET SCREEN has given the screen to come another height: (100, 100) on a 1024-line
// display is near its top, not near its bottom.
TEST_F(StatementTest, ScriptDialogsWithoutAScreenStandAtTheScriptPointOfTheDisplay)
{
    scope.headless.displayList = {QRect(0, 0, 1280, 1024)};
    register_script_dialogs();
    QList<QPoint> corners;
    // Five dialogs open before SET SCREEN and one after it.
    for (int i = 0; i < 6; ++i)
        modal::respond([&](QDialog &d) {
            corners << d.geometry().topLeft();
            d.reject();
        });
    // The status is kept so that the registration can be taken back before anything is checked.
    const int32_t status = runScript(QStringLiteral("b1 = FNUM \"w\", 100, 100, 1\n"
                                                    "s1 = GSTR \"n\", 15, 25, \"x\"\n"
                                                    "SBOX \"p\", 20, 30, 3, 1, 4, 5, 2\n"
                                                    "USBOX \"s\", \"/study\", 30, 40, 2\n"
                                                    "HELP \"!text\", 100, 100, 300, 200, 12\n"
                                                    "SET SCREEN 200, 100, 50, 60\n"
                                                    "b1 = FNUM \"w\", 10, 20, 1\n"));
    unregister_extension("shell-dialogs");
    EXPECT_EQ(status, 0);
    // The last point stays (10, 20) and does not become (60, 80): SET SCREEN only describes a
    // screen, and without NEW SCREEN there is no window to count from.
    EXPECT_EQ(corners, (QList<QPoint>{{100, 100}, {15, 25}, {20, 30}, {30, 40}, {100, 100}, {10, 20}}));
}

TEST_F(DialogTest, PortChooserPreselectsAndStores)
{
    QTemporaryDir defs;
    for (const char *f : {"b10.def", "b2.def", "notes.txt"})
        writeFile(defs.filePath(QString::fromUtf8(f)), "");
    // Variables and popup entries both count from 1: sp_bnum 3 reads buffers[2], the 7 picks the
    // seventh baud rate and the 2 the second definition file.
    buffers[2] = 0;  // port
    buffers[4] = 7;  // baud
    buffers[5] = 2;  // definition
    sbuffers[6].clear();
    sbox box;
    box.serialitems = {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("\\\\.\\COM3")};
    box.deffolder = defs.path();
    box.sp_bnum = 3;
    box.sp_sbnum = 1;
    box.br_bnum = 5;
    box.df_bnum = 6;
    box.df_sbnum = 7;
    // Fills the popups from the fields set above and preselects from the variables, so all of
    // these have to be in place before the call.
    box.awakeFromNib();
    EXPECT_EQ(box.sp_popup->currentIndex(), 0) << "0 is limited to the first entry";
    EXPECT_EQ(box.br_popup->currentText(), QStringLiteral("460800"));
    EXPECT_EQ(box.df_popup->currentText(), QStringLiteral("b10.def")) << "numeric order: b2 before b10";
    // The device prefix is removed, so the list and the stored name both read COM3.
    EXPECT_EQ(box.sp_popup->itemText(1), QStringLiteral("COM3"));
    box.sp_popup->setCurrentIndex(1);
    box.OKButton();
    // Entry index 1 is stored as 2, the same count from 1 that the preselection reads.
    EXPECT_EQ(buffers[2], 2);
    EXPECT_EQ(sbuffers[0], QStringLiteral("COM3"));
    EXPECT_EQ(buffers[4], 7);
    EXPECT_EQ(sbuffers[6], QStringLiteral("b10.def"));

    sbox empty;
    empty.sp_bnum = 3;
    empty.sp_sbnum = 1;
    // A 0 means that there is no variable for the baud rate, and its popup is disabled.
    empty.br_bnum = 0;
    empty.df_bnum = 6;
    // A negative number points to the text variable of its absolute value, sbuffers[4] here, whose
    // text is shown as the definition file.
    empty.df_sbnum = -5;
    sbuffers[4] = QStringLiteral("mine.def");
    sbuffers[0] = QStringLiteral("kept");
    empty.awakeFromNib();
    EXPECT_EQ(empty.sp_popup->currentText(), QStringLiteral("no serial port found!"));
    EXPECT_FALSE(empty.br_popup->isEnabled());
    EXPECT_EQ(empty.df_popup->currentText(), QStringLiteral("mine.def"));
    empty.OKButton();
    // The popup still has one entry, the notice that no port was found, so the number stored is 1
    // while the name variable is left alone.
    EXPECT_EQ(buffers[2], 1);
    EXPECT_EQ(sbuffers[0], QStringLiteral("kept")) << "no port: no port name";
    EXPECT_EQ(sbuffers[4], QStringLiteral("mine.def"));
}
