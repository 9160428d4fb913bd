// The editor's questionnaire hooks: Compile and Run of a .qdf document through the run starter reach the
// questionnaire compiler and runner; a faulty file is reported with its line, a good one opens the
// handheld window and runs until its end.
#include "questionnaire/QDFExecute.h"
#include "questionnaire/qdf_config.h"
#include "questionnaire/window/HandheldWindow.h"
#include "shell/DocumentController.h"
#include "shell/MyDocument.h"
#include "shell/programfolder.h"
#include "shell/questionnaire_hook.h"
#include "shell/runstarter.h"
#include "shell_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace {

class QdfDoc : public ScriptHost {
public:
    QUrl url;
    QList<int32_t> highlighted;
    QObject object;
    QString displayName() const override { return QStringLiteral("diary.qdf"); }
    QUrl fileUrl() const override { return url; }
    void setFileUrl(const QUrl &u) override { url = u; }
    void HighLiteLine(int32_t n) override { highlighted << n; }
    QObject *documentObject() override { return &object; }
};

class Windows : public RunWindows {
public:
    int hidden = 0;
    void hideDocuments() override { ++hidden; }
    void runEnded(ScriptHost *) override {}
};

class QuestionnaireHookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        qdf::reset_questionnaire_state();
        shellservices::installQuestionnaire(&questionnaire);
        doc.url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("diary.qdf")));
        qputenv("TMPDIR", folder.path().toUtf8());
    }
    void TearDown() override
    {
        shellservices::installQuestionnaire(nullptr);
        qunsetenv("TMPDIR");
    }

    HeadlessScope scope;
    QTemporaryDir folder;
    WorkbenchQuestionnaire questionnaire;
    QdfDoc doc;
    Windows windows;
    ScriptEngine engine;
    RunStarter starter{engine, windows};
};

} // namespace

TEST_F(QuestionnaireHookTest, ACompileErrorSelectsItsLine)
{
    const QString source = QStringLiteral("* diary\nASK1 \"@Q@q\" 1 \"a\"\nNOPE\n");
    starter.CompileProgram(doc, source);
    EXPECT_EQ(doc.highlighted, QList<int32_t>{3});
    EXPECT_EQ(tlines, 3);
    ASSERT_EQ(scope.headless.alerts.size(), 1u);
    EXPECT_EQ(scope.headless.alerts[0].text, QStringLiteral("Error: Unknown error, Line: 3"));

    starter.RunProgram(doc, source);
    EXPECT_EQ(doc.highlighted, (QList<int32_t>{3, 3}));
    EXPECT_EQ(windows.hidden, 0);
    EXPECT_EQ(questionnaire.runner(), nullptr);
}

TEST_F(QuestionnaireHookTest, RunOpensTheHandheldWindowAndRunsToTheEnd)
{
    const QString source = QStringLiteral("ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
    QFile f(folder.filePath(QStringLiteral("diary.qdf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(source.toUtf8());
    f.close();

    starter.RunProgram(doc, source);
    EXPECT_EQ(windows.hidden, 1);
    ASSERT_NE(questionnaire.runner(), nullptr);
    qdf::QDFExecute &runner = *questionnaire.runner();
    EXPECT_TRUE(runner.running());
    EXPECT_EQ(runner.waitingPage(), qdf::ASK1);
    EXPECT_TRUE(questionnaire.handheld()->widget().isVisible());
    EXPECT_EQ(questionnaire.handheld()->widget().windowTitle(), QStringLiteral("Device iPad"));

    qdf::segindex = 1;
    runner.go_ok(); // the closing text runs the message loop for a second
    EXPECT_FALSE(runner.running());
    EXPECT_FALSE(questionnaire.handheld()->widget().isVisible());
    QFile copy(folder.filePath(QStringLiteral("routput_default.txt")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QByteArray line = copy.readAll();
    EXPECT_TRUE(line.startsWith("01\t")) << line.constData();
    EXPECT_TRUE(line.endsWith("f6\t00\t0002\t02\tff\t\n")) << line.constData();
}

// The document windows that a questionnaire run hides come back when the run is over for the workbench:
// at the questionnaire's end, and when the user closes the handheld window in the middle of it.
TEST_F(QuestionnaireHookTest, DocumentWindowsComeBackAfterTheQuestionnaire)
{
    programfolder::set(folder.path());
    DocumentController documents;
    RunStarter workbench{engine, documents};
    documents.setStarter(&workbench);
    const QString source = QStringLiteral("ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
    const QString path = folder.filePath(QStringLiteral("diary.qdf"));
    writeFile(path, source.toUtf8());
    MyDocument *diary = documents.openDocument(path);
    ASSERT_NE(diary, nullptr);
    MyDocument *other = documents.newDocument();
    QWidget *active = nullptr;

    struct Case {
        const char *name;
        std::function<void(qdf::QDFExecute &, QWidget &)> end;
    };
    const QList<Case> cases = {
        {"answered to the end",
         [](qdf::QDFExecute &runner, QWidget &) {
             qdf::segindex = 0;
             runner.go_ok();
         }},
        {"handheld window closed by the user", [](qdf::QDFExecute &, QWidget &handheld) { handheld.close(); }},
    };
    for (const Case &c : cases) {
        workbench.RunProgram(*diary, source);
        ASSERT_NE(questionnaire.runner(), nullptr) << c.name;
        QWidget &handheld = questionnaire.handheld()->widget();
        ASSERT_TRUE(handheld.isVisible()) << c.name;
        EXPECT_FALSE(diary->isVisible()) << c.name;
        EXPECT_FALSE(other->isVisible()) << c.name;

        c.end(*questionnaire.runner(), handheld);
        EXPECT_FALSE(handheld.isVisible()) << c.name;
        EXPECT_TRUE(diary->isVisible()) << c.name;
        EXPECT_TRUE(other->isVisible()) << c.name;
        // The questionnaire winds down (a closed window ends it as a time-out); the windows stay.
        QElapsedTimer clock;
        clock.start();
        while (questionnaire.runner()->running() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_FALSE(questionnaire.runner()->running()) << c.name;
        EXPECT_FALSE(handheld.isVisible()) << c.name;
        EXPECT_TRUE(diary->isVisible()) << c.name;
        active = QApplication::activeWindow();
        EXPECT_TRUE(active == nullptr || active == diary) << c.name << ": the questionnaire's own document comes front";
    }

    // A questionnaire started again before the first one ended (its windows still hidden) gives them all
    // back at its own end.
    workbench.RunProgram(*diary, source);
    workbench.RunProgram(*diary, source);
    EXPECT_FALSE(diary->isVisible());
    questionnaire.handheld()->widget().close();
    EXPECT_TRUE(diary->isVisible());
    EXPECT_TRUE(other->isVisible());
}

namespace {

// Turns the event loop for a while, or until the condition holds; whether it held.
bool turnUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!(done && done()) && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done && done();
}

int linesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
}

} // namespace

// A questionnaire whose window the user closes ends as a time-out, which shows its message for three
// seconds before the answers are written. A run started meanwhile (Run again on the document, or a new
// document at a station with autostart.qdf) waits for that end: nothing crashes, the closed run's answers
// are written, and every run is recorded. The station's new documents stay untitled and unbound.
TEST_F(QuestionnaireHookTest, ARunStartedWhileTheClosedRunEndsWaitsForItsAnswers)
{
    programfolder::set(folder.path());
    const QString source = QStringLiteral("ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
    struct Case {
        const char *name;
        QString file; // the questionnaire, in the program folder
        bool station; // started by new documents, else by Run on its document
    };
    const Case cases[] = {
        {"Run again", QStringLiteral("diary.qdf"), false},
        {"File > New at a station", QStringLiteral("autostart.qdf"), true},
    };
    for (const Case &c : cases) {
        QTemporaryDir home;
        programfolder::set(home.path());
        qputenv("TMPDIR", home.path().toUtf8());
        const QString path = home.filePath(c.file);
        writeFile(path, source.toUtf8());
        const QString archive = home.filePath(QStringLiteral("rarchive_default.txt"));
        DocumentController documents;
        RunStarter workbench{engine, documents};
        documents.setStarter(&workbench);
        MyDocument *diary = c.station ? nullptr : documents.openDocument(path);
        const auto start = [&] {
            if (c.station)
                documents.newDocument();
            else
                diary->run();
        };
        const auto shown = [this] { return questionnaire.handheld() && questionnaire.handheld()->widget().isVisible(); };

        int runs = 0;
        start();
        // -1: the last run, closed without another start.
        for (const int delayMs : {0, 300, 1500, 2500, -1}) {
            SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(runs + 1));
            ASSERT_TRUE(turnUntil(shown, 10000)) << "the questionnaire starts";
            ++runs;
            if (runs == 2) {
                EXPECT_EQ(scope.headless.sounds, QStringList{QStringLiteral("Beep")})
                    << "a second start while one waits is refused with a beep";
            }
            questionnaire.handheld()->widget().close();
            for (MyDocument *d : documents.documents())
                EXPECT_TRUE(d->isVisible()) << "the documents come back at once";
            if (delayMs < 0)
                break;
            // The start comes from the event loop, as the user's does: inside the closed run's own
            // message loop.
            bool started = false;
            bool endingAtStart = false;
            QTimer::singleShot(delayMs, [&] {
                endingAtStart = questionnaire.ending();
                scope.headless.sounds.clear();
                start();
                if (delayMs == 0)
                    start();
                started = true;
            });
            ASSERT_TRUE(turnUntil([&] { return started; }, 10000));
            EXPECT_TRUE(endingAtStart) << "the closed run is still ending after " << delayMs << " ms";
        }
        ASSERT_TRUE(turnUntil([this] { return !questionnaire.ending(); }, 10000)) << c.name;
        turnUntil({}, 500);
        EXPECT_FALSE(shown()) << c.name << ": only one run waited";
        EXPECT_EQ(linesOf(archive), runs) << c.name << ": every run is recorded";
        if (c.station) {
            // Each new document of the station stays untitled, its file the user's to choose.
            for (MyDocument *d : documents.documents()) {
                EXPECT_TRUE(d->fileUrl().isEmpty()) << c.name << ": " << d->displayName().toStdString();
                EXPECT_TRUE(d->displayName().startsWith(QStringLiteral("untitled"))) << d->displayName().toStdString();
            }
            EXPECT_EQ(readFile(path), source.toUtf8());
        }
    }
    qputenv("TMPDIR", folder.path().toUtf8());
}
