// The recorder tools' windows on the offscreen platform: the service console types a line behind its
// prompt and shows the help, refuses to cross into the prompt, and the definition editor opens on a DEF
// file, shows its channels and closes after asking about unsaved edits; a script's CHSET opens the
// channel sets dialog, whose OK writes the definition's sets into its file.
#include "shell_test_support.h"

#include "RecorderSimulator.h"

#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"
#include "engine/extension.h"
#include "engine/extension_reset.h"
#include "recorder/files/def_file.h"
#include "platform/ports/ports.h"
#include "recorder/tools/def_editor_model.h"
#include "recorder/tools/ui_DefEditor.h"
#include "shell/subsystems.h"
#include "recorder/tools/ui_TerminalWindow.h"
#include "recorder/topt_zd.h"

#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QScrollBar>
#include <QDialog>
#include <QPushButton>
#include <QFile>
#include <QFont>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>
#include <QLineEdit>
#include <QAbstractButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <memory>

namespace {

class Config : public rtools::TerminalConfig {
public:
    QString progpath() const override { return path; }
    void setProgpath(const QString &p) override { path = p; }
    QString progpath1() const override { return {}; }
    void setProgpath1(const QString &) override {}
    void save() override {}
    QStringList refreshSerialList() override
    {
        // The port layer works once its list is built, as the workbench builds it at launch.
        if (!port.isEmpty())
            Utils::refreshSerialList();
        return {};
    }
    QString sport1() const override { return port; }
    int maxbaud() const override { return 0; }
    QString path;
    QString port;
};

void type(QWidget *w, int key, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

// Clicks into the screen just behind the end of the first line that begins with the text, as a user
// clicks into the console before typing.
void clickBehindLine(QPlainTextEdit *screen, const QString &begins)
{
    for (QTextBlock b = screen->document()->firstBlock(); b.isValid(); b = b.next()) {
        if (!b.text().startsWith(begins))
            continue;
        QTextCursor end(b);
        end.movePosition(QTextCursor::EndOfBlock);
        QTest::mouseClick(screen->viewport(), Qt::LeftButton, Qt::NoModifier, screen->cursorRect(end).center() + QPoint(6, 0));
        EXPECT_EQ(screen->textCursor().blockNumber(), b.blockNumber()) << "the click missed the line";
        return;
    }
    ADD_FAILURE() << "no line begins with " << begins.toStdString();
}

TEST(RecorderWindows, ServiceConsoleTypesALineBehindThePrompt)
{
    ensureApp();
    HeadlessScope scope;
    Config config;
    rtools::TerminalWindow *w = rtools::openTerminalWindow(config);
    QPlainTextEdit *screen = w->screen();
    EXPECT_EQ(screen->toPlainText(), QStringLiteral("C: "));
    type(screen, Qt::Key_Backspace);
    EXPECT_EQ(screen->toPlainText(), QStringLiteral("C: ")) << "the prompt stays";
    type(screen, Qt::Key_Question, QStringLiteral("?"));
    type(screen, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_TRUE(screen->toPlainText().startsWith(QLatin1String("C: ?\nZD Host-Monitor Version 4.0\n")))
        << qPrintable(screen->toPlainText());
    w->close();
    QApplication::processEvents();
}

// A paste in direct mode goes to the recorder and is not inserted; in command mode it is inserted into the
// line being typed and nothing is sent.
TEST(RecorderWindows, ServiceConsoleSendsAPasteInDirectMode)
{
    ensureApp();
    HeadlessScope scope;
    RecorderSimulator sim(RecorderSimulator::Link::Pty);
    Config config;
    config.port = sim.portName();
    rtools::TerminalWindow *w = rtools::openTerminalWindow(config);
    QPlainTextEdit *screen = w->screen();
    const auto received = [&sim](const QByteArray &want) {
        QElapsedTimer t;
        t.start();
        while (!sim.received().contains(want) && t.elapsed() < 3000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return sim.received();
    };

    QApplication::clipboard()->setText(QStringLiteral("zz"));
    screen->paste();
    EXPECT_TRUE(screen->toPlainText().endsWith(QLatin1String("zz"))) << qPrintable(screen->toPlainText());
    EXPECT_EQ(received("zz"), QByteArray()) << "a paste behind the prompt is not sent";
    type(screen, Qt::Key_Backspace);
    type(screen, Qt::Key_Backspace);

    QRadioButton *direct = nullptr;
    for (QRadioButton *b : w->findChildren<QRadioButton *>())
        if (b->text() == QLatin1String("Direct"))
            direct = b;
    ASSERT_NE(direct, nullptr);
    direct->click();
    const QString before = screen->toPlainText();
    QApplication::clipboard()->setText(QStringLiteral("pasted line"));
    screen->paste();
    EXPECT_EQ(received("pasted line"), QByteArray("pasted line"));
    EXPECT_EQ(screen->toPlainText(), before) << "the paste is not shown as typed text";
    w->close();
    QApplication::processEvents();
}

// A service console open while a script acquires online frames on port 1: as long as the run holds the
// port the console pauses (its screen and title say so), reads none of the run's frames and sends nothing
// typed into it; closed meanwhile, it leaves the run's port open. The run gets every frame the recorder
// sent, each in its place. Once the run has ended, a console left open goes on and a line typed then
// reaches the recorder. What is typed goes to the last line, behind the output, also after a click on an
// earlier line (the paused message, the run's end): it never runs on into that line. The workbench's run-loop slices handle the application's events, the console's
// receive timer among them, as here.
TEST(RecorderWindows, AnOpenServiceConsolePausesWhileARunHoldsThePort)
{
    ensureApp();
    QTemporaryDir dir;
    const QString def = dir.filePath(QStringLiteral("one.def"));
    QFile f(def);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("SA\rV: 0215-56-01\rN: test\rR: $0300\rF: $00 $10\r"
            "C01 A      mV   $ff $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\rSE\r");
    f.close();
    for (const bool closeDuringRun : {false, true}) {
        SCOPED_TRACE(closeDuringRun ? "closed during the run" : "left open");
        HeadlessScope scope;
        engine_reset();
        reset_recorder_state();
        reset_ports();
        install_subsystems();
        RecorderSimulator sim(RecorderSimulator::Link::Pty);
        Config config;
        config.port = sim.portName();
        QPointer<rtools::TerminalWindow> w = rtools::openTerminalWindow(config);
        QPlainTextEdit *screen = w->screen();
        // During the run, once the console has paused, a line is typed into it (or it is closed).
        bool acted = false;
        QString titleWhilePaused;
        scope.headless.onRunLoopSlice = [&] {
            QApplication::processEvents();
            if (acted || !w || !w->terminal().paused())
                return;
            acted = true;
            titleWhilePaused = w->windowTitle();
            if (closeDuringRun) {
                w->close();
                return;
            }
            // Clicked into on the paused message's line, the console takes the typing on a line of its own.
            clickBehindLine(screen, QStringLiteral("The console is paused"));
            type(screen, Qt::Key_Z, QStringLiteral("z"));
            type(screen, Qt::Key_Z, QStringLiteral("z"));
            type(screen, Qt::Key_Return);
        };
        // One interpreter for the run, released when it has ended, as the workbench's starter does.
        auto ex = std::make_unique<TCL_EXECUTE>();
        TCL_COMPILER compiler;
        ASSERT_EQ(compiler.compile(QStringLiteral("NFORMAT = 1.0\nLOAD DEF \"%1\", 0\nSET SPORT \"%2\", 4, 0\n"
                                                  "SET ALEN a1, 20000, 3, 1\nSTART ONL 0, 1, 1\n"
                                                  "b1 = 0\n:again\nTICKS 10\nb1 = b1 + 1\nIF b1 < 100 GOTO :again\n"
                                                  "STOP ONL\nb2 = NUM[1]\nPRINT b2, \"\\n\"\n"
                                                  "FOR b1 1 b2 1\nPRINT a1[b1], \"\\n\"\nNEXT\nEND\n")
                                       .arg(def, sim.portName()),
                                   ex.get()),
                  0);
        scope.headless.printed.clear();
        ex->tcl_execute(0);
        EXPECT_EQ(ex->rterror, 0);
        ex.reset();
        EXPECT_TRUE(acted) << "the console never paused";
        EXPECT_EQ(titleWhilePaused, QStringLiteral("Service Console (paused while a script runs)"));

        const QStringList lines = scope.headless.printed.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        const int held = lines[0].toInt();
        EXPECT_GT(held, 200) << "a second of frames at 1000 a second";
        ASSERT_EQ(lines.size(), held + 1);
        // Frame k carries 7 k (mod 0x8000) on its one channel: a frame the console took leaves a gap.
        int wrong = 0;
        for (int k = 0; k < held; ++k)
            if (lines[k + 1].toInt() != RecorderSimulator::channelWord(0, k) && ++wrong <= 3)
                ADD_FAILURE() << "frame " << k << ": " << lines[k + 1].toStdString() << ", sent "
                              << RecorderSimulator::channelWord(0, k);
        EXPECT_EQ(wrong, 0);
        EXPECT_FALSE(sim.commands().contains("zz")) << "the typed line went to the recorder during the run";

        if (!closeDuringRun) {
            ASSERT_TRUE(w);
            const QStringList shown = screen->toPlainText().split(u'\n');
            EXPECT_TRUE(shown.contains(QStringLiteral("The console is paused: a script is running and uses the recorder's "
                                                      "port. It goes on when the run has ended.")))
                << qPrintable(screen->toPlainText());
            EXPECT_TRUE(shown.contains(QStringLiteral("zz"))) << "the typing ran on into another line";
            EXPECT_TRUE(screen->toPlainText().contains(QLatin1String("Not sent (the line)")));
            // The run is over: the console goes on at its next tick, and a line reaches the recorder.
            QElapsedTimer t;
            t.start();
            while (!screen->toPlainText().contains(QLatin1String("The run has ended")) && t.elapsed() < 5000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            EXPECT_TRUE(screen->toPlainText().contains(QLatin1String("The run has ended: the console goes on.")));
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Service Console"));
            // The prompt follows at the next quiet tick; a click on the line above it leaves the line typed
            // behind it.
            t.restart();
            while (!screen->toPlainText().endsWith(QLatin1String("C: ")) && t.elapsed() < 5000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            clickBehindLine(screen, QStringLiteral("The run has ended"));
            type(screen, Qt::Key_Z, QStringLiteral("z"));
            type(screen, Qt::Key_Z, QStringLiteral("z"));
            type(screen, Qt::Key_Return);
            t.restart();
            while (!sim.commands().contains("zz") && t.elapsed() < 5000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            EXPECT_TRUE(sim.commands().contains("zz"));
            w->close();
        }
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(w) << "the window deletes itself when closed";
        unregister_all_extensions();
        engine_reset();
        prglen = 0;
        reset_recorder_state();
        reset_ports();
    }
}

// A run that talks to another recorder than the console's: the paused console says which one, naming the
// ports as the Port menu does, whether the script names its recorder before the console sees the pause
// (the pause's first line says it) or later in the run (a line of its own says it then).
TEST(RecorderWindows, APausedServiceConsoleSaysWhichRecorderTheRunTalksTo)
{
    ensureApp();
    HeadlessScope scope;
    engine_reset();
    reset_recorder_state();
    reset_ports();
    install_subsystems();
    RecorderSimulator consoles(RecorderSimulator::Link::Pty);
    RecorderSimulator named(RecorderSimulator::Link::Tcp);
    Config config;
    config.port = consoles.portName();
    QPointer<rtools::TerminalWindow> w = rtools::openTerminalWindow(config);
    QPlainTextEdit *screen = w->screen();
    scope.headless.onRunLoopSlice = [] { QApplication::processEvents(); };
    const QString setSport = QStringLiteral("SET SPORT \"%1\", 4, 0\n").arg(named.portName());
    const QString said = QStringLiteral("talks to the recorder on TCP URL: %1, not to this console's on %2")
                             .arg(named.portName().mid(1), consoles.portName());
    const struct {
        const char *what;
        QString script;
    } cases[] = {
        {"named before the pause is seen", setSport + "TICKS 300\nSTART REC \"\", 0\nSTOP REC\n"},
        {"named during the pause", "TICKS 300\n" + setSport + "START REC \"\", 0\nTICKS 300\nSTOP REC\n"},
    };
    int times = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto ex = std::make_unique<TCL_EXECUTE>();
        TCL_COMPILER compiler;
        ASSERT_EQ(compiler.compile(c.script + "END\n", ex.get()), 0);
        ex->tcl_execute(0);
        EXPECT_EQ(ex->rterror, 0);
        ex.reset();
        EXPECT_EQ(screen->toPlainText().count(said), ++times) << qPrintable(screen->toPlainText());
        EXPECT_TRUE(named.commands().contains("YO"));
        EXPECT_FALSE(consoles.commands().contains("YO")) << "the console's recorder took the run's start";
        // The console goes on after the run before the next one begins.
        QElapsedTimer t;
        t.start();
        while (!screen->toPlainText().endsWith(QLatin1String("C: ")) && t.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(screen->toPlainText().count(QLatin1String("The script now ")), 1) << qPrintable(screen->toPlainText());
    w->close();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    unregister_all_extensions();
    engine_reset();
    prglen = 0;
    reset_recorder_state();
    reset_ports();
}

namespace {

// What the definition editor asks of the shell: its default file, and how often the preferences were saved.
class EditorHost : public rtools::DefEditorHost {
public:
    QString file;
    int saves = 0;
    QString defaultDefFile() const override { return file; }
    void setDefaultDefFile(const QString &p) override { file = p; }
    void saveConfig() override { ++saves; }
};

// A definition of one channel (ECG) in normal power mode, written into the folder; its path.
QString writeDefinition(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("a.def"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("SA\rN: test\rR: $0300\rF: $00 $10\rC01 ECG    mV   $00 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\rSE\r");
    return path;
}

} // namespace

TEST(RecorderWindows, DefinitionEditorOpensOnItsDefaultFileAndAsksBeforeLosingEdits)
{
    ensureApp();
    HeadlessScope scope;
    reset_recorder_state();
    QTemporaryDir dir;
    EditorHost host;
    host.file = writeDefinition(dir);
    QString firstCell;
    QTimer::singleShot(0, [&] {
        auto *editor = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        auto *table = editor->findChild<QTableView *>();
        ASSERT_NE(table, nullptr);
        firstCell = table->model()->index(0, 1).data().toString();
        table->model()->setData(table->model()->index(0, 1), QStringLiteral("NEW"), Qt::EditRole);
        editor->close();
    });
    // The question about the unsaved edit: "Don't Save".
    scope.headless.alertAnswers.enqueue(1);
    rtools::runDefEditor(host);
    EXPECT_EQ(firstCell, QStringLiteral("ECG   "));
    EXPECT_EQ(host.saves, 1);
    ASSERT_FALSE(scope.headless.alerts.empty());
    EXPECT_EQ(scope.headless.alerts.back().text, QStringLiteral("Save the changes before closing?"));
    reset_recorder_state();
}

// The editor's column headers are bordered green cells with red Helvetica 10 titles; the power mode shows
// the loaded definition's, and with no definition loaded the second row ("Low power") is the one selected.
TEST(RecorderWindows, DefinitionEditorHeadersAndThePowerModeBeforeAnyDefinition)
{
    ensureApp();
    HeadlessScope scope;
    reset_recorder_state();
    QTemporaryDir dir;
    const QString def = writeDefinition(dir);
    struct Case {
        const char *what;
        QString file;
        const char *checked; // the power-mode row selected
    } cases[] = {
        {"no definition", QString(), "Low power"},
        {"a definition that cannot be loaded", dir.filePath(QStringLiteral("missing.def")), "Low power"},
        {"a definition in normal mode", def, "Normal"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EditorHost host;
        host.file = c.file;
        QStringList checked;
        QImage header;
        QFont font;
        QRect first;
        QTimer::singleShot(0, [&] {
            auto *editor = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr);
            for (QRadioButton *b : editor->findChildren<QRadioButton *>())
                if (b->isChecked())
                    checked << b->text();
            QHeaderView *h = editor->findChild<QTableView *>()->horizontalHeader();
            font = h->font();
            header = h->grab().toImage();
            const qreal dpr = header.devicePixelRatio();
            first = QRect(int(h->sectionViewportPosition(0) * dpr), 0, int(h->sectionSize(0) * dpr), header.height());
            editor->close();
        });
        rtools::runDefEditor(host);
        EXPECT_EQ(checked, QStringList{QString::fromLatin1(c.checked)});
        EXPECT_EQ(font.family(), QStringLiteral("Helvetica"));
        EXPECT_EQ(font.pointSize(), 10);
        ASSERT_FALSE(header.isNull());
        // The first header cell: mostly pure green, with red title pixels on it.
        int green = 0, red = 0;
        for (int y = first.top(); y <= first.bottom(); ++y)
            for (int x = first.left(); x <= first.right(); ++x) {
                const QColor p = header.pixelColor(x, y);
                green += p == QColor(0, 255, 0);
                red += p.red() > 160 && p.green() < 100 && p.blue() < 60;
            }
        EXPECT_GT(green, first.width() * first.height() / 2);
        EXPECT_GT(red, 5);
    }
    reset_recorder_state();
}

// The editor's keys as a user presses them: Escape goes the way of Close (the save question after an edit,
// whose "Save" writes the definition, then the preferences; without an edit no question); Return in the
// "Global rate (Hz)" field ends that field's editing and opens no chooser; after the default definition
// failed to load, the definition controls are disabled as when nothing is loaded.
TEST(RecorderWindows, DefinitionEditorEscapeReturnAndAFailedLoad)
{
    ensureApp();
    HeadlessScope scope;
    reset_recorder_state();
    QTemporaryDir dir;
    const QString def = writeDefinition(dir);
    const auto editor = [] { return qobject_cast<QDialog *>(QApplication::activeModalWidget()); };
    const auto rateField = [](QDialog *d) {
        QLineEdit *field = nullptr;
        for (QLineEdit *e : d->findChildren<QLineEdit *>())
            if (e->parent() == d)
                field = e;
        return field;
    };

    struct EscapeCase {
        const char *what;
        bool edit;
        int questions; // save questions asked
    } escapes[] = {{"after an edit, saved", true, 1}, {"without an edit", false, 0}};
    for (const EscapeCase &c : escapes) {
        SCOPED_TRACE(c.what);
        EditorHost host;
        host.file = def;
        const size_t alertsBefore = scope.headless.alerts.size();
        bool stillOpen = true;
        QTimer::singleShot(0, [&] {
            QDialog *d = editor();
            ASSERT_NE(d, nullptr);
            auto *table = d->findChild<QTableView *>();
            if (c.edit)
                table->model()->setData(table->model()->index(0, 1), QStringLiteral("NEW"), Qt::EditRole);
            QTest::keyClick(table, Qt::Key_Escape);
            stillOpen = d->isVisible();
            if (stillOpen)
                d->close();
        });
        scope.headless.alertAnswers.enqueue(0); // "Save"
        rtools::runDefEditor(host);
        scope.headless.alertAnswers.clear();
        EXPECT_FALSE(stillOpen) << "Escape closes the editor";
        EXPECT_EQ(host.saves, 1) << "the preferences are saved";
        EXPECT_EQ(int(scope.headless.alerts.size() - alertsBefore), c.questions);
        if (c.questions) {
            EXPECT_EQ(scope.headless.alerts.back().text, QStringLiteral("Save the changes before closing?"));
            QFile f(def);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll().contains("C01 NEW")) << "the edit was saved";
        }
    }

    {
        SCOPED_TRACE("Return in the rate field");
        reset_recorder_state();
        EditorHost host;
        host.file = writeDefinition(dir);
        const size_t panelsBefore = scope.headless.panels.size();
        bool stillOpen = false;
        QTimer::singleShot(0, [&] {
            QDialog *d = editor();
            ASSERT_NE(d, nullptr);
            QLineEdit *rate = rateField(d);
            ASSERT_NE(rate, nullptr);
            rate->setFocus();
            rate->selectAll();
            QTest::keyClicks(rate, QStringLiteral("500"));
            QTest::keyClick(rate, Qt::Key_Return);
            QTest::keyClick(rate, Qt::Key_Enter);
            stillOpen = d->isVisible();
            d->close();
        });
        rtools::runDefEditor(host);
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(scope.headless.panels.size(), panelsBefore) << "no chooser was opened";
    }

    {
        SCOPED_TRACE("a default definition that fails to load");
        reset_recorder_state();
        EditorHost host;
        host.file = dir.filePath(QStringLiteral("missing.def"));
        QStringList enabled;
        QTimer::singleShot(0, [&] {
            QDialog *d = editor();
            ASSERT_NE(d, nullptr);
            for (QAbstractButton *b : d->findChildren<QAbstractButton *>())
                if (b->isEnabled() && !b->text().isEmpty()) // not the table's corner
                    enabled << b->text();
            if (QLineEdit *rate = rateField(d); rate && rate->isEnabled())
                enabled << QStringLiteral("rate field");
            d->close();
        });
        rtools::runDefEditor(host);
        ASSERT_FALSE(scope.headless.alerts.empty());
        EXPECT_EQ(scope.headless.alerts.back().text, QStringLiteral("Defintion file not loaded!"));
        enabled.sort();
        EXPECT_EQ(enabled, QStringList({QStringLiteral("Close"), QStringLiteral("Save"), QStringLiteral("select file")}));
    }
    reset_recorder_state();
}

// An edit typed into a cell far down and to the right (row 41, the columns right of Resvd2) as a user types
// it: F2, the value over the old one, then Return or Tab. The value lands in its own cell of its own row,
// its neighbours keep theirs, and the table keeps its current cell (Return) or moves one cell on (Tab) and
// keeps its scroll position: an edit never sends the table back to its first cell.
TEST(RecorderWindows, DefinitionEditorKeepsItsPlaceAfterAnEdit)
{
    ensureApp();
    HeadlessScope scope;
    reset_recorder_state();
    QTemporaryDir dir;
    using M = rtools::DefEditorModel;
    const struct {
        int row, column;
        const char *typed;
        int key;           // Qt::Key_Return or Qt::Key_Tab
        const char *shown; // the cell's text afterwards
    } cases[] = {
        {40, M::COL_MULFAC, "1500", Qt::Key_Return, "1500"},
        {40, M::COL_OFFSET, "70000", Qt::Key_Return, "4464"},
        {40, M::COL_DIVFAC, "7", Qt::Key_Tab, "7"},
        {40, M::COL_MAPY, "321", Qt::Key_Return, "321"},
        {65, M::COL_MAPX, "999", Qt::Key_Tab, "999"},
        {40, M::COL_NAME, "Far", Qt::Key_Return, "Far   "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in column " + std::to_string(c.column));
        EditorHost host;
        host.file = writeDefinition(dir);
        QModelIndex before, after;
        int vBefore = -1, hBefore = -1, vAfter = -2, hAfter = -2;
        QString shown, fmsk, fmskBefore, left, leftBefore, firstName;
        QTimer::singleShot(0, [&] {
            auto *editor = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr);
            auto *table = editor->findChild<QTableView *>();
            ASSERT_NE(table, nullptr);
            QAbstractItemModel *m = table->model();
            const QModelIndex cell = m->index(c.row, c.column);
            table->setFocus();
            table->setCurrentIndex(cell);
            table->scrollTo(cell);
            QApplication::processEvents();
            before = table->currentIndex();
            vBefore = table->verticalScrollBar()->value();
            hBefore = table->horizontalScrollBar()->value();
            fmskBefore = m->index(c.row, M::COL_FMSK).data().toString();
            leftBefore = m->index(c.row, c.column - 1).data().toString();
            QTest::keyClick(table, Qt::Key_F2);
            auto *field = table->viewport()->findChild<QLineEdit *>();
            ASSERT_NE(field, nullptr) << "no cell editor";
            field->selectAll();
            QTest::keyClicks(field, QString::fromLatin1(c.typed));
            QTest::keyClick(field, Qt::Key(c.key));
            QApplication::processEvents();
            after = table->currentIndex();
            vAfter = table->verticalScrollBar()->value();
            hAfter = table->horizontalScrollBar()->value();
            shown = m->index(c.row, c.column).data().toString();
            fmsk = m->index(c.row, M::COL_FMSK).data().toString();
            left = m->index(c.row, c.column - 1).data().toString();
            firstName = m->index(0, M::COL_NAME).data().toString();
            editor->close();
        });
        scope.headless.alertAnswers.enqueue(1); // "Don't Save"
        rtools::runDefEditor(host);
        scope.headless.alertAnswers.clear();
        EXPECT_EQ(shown, QString::fromLatin1(c.shown));
        EXPECT_EQ(fmsk, fmskBefore) << "FMSK of the row";
        EXPECT_EQ(left, leftBefore) << "the cell to the left";
        EXPECT_EQ(firstName, QStringLiteral("ECG   "));
        EXPECT_GT(vBefore, 0) << "the row lies below the first page";
        EXPECT_EQ(vAfter, vBefore) << "vertical scroll position";
        EXPECT_EQ(after.row(), c.row);
        EXPECT_EQ(after.column(), c.key == Qt::Key_Tab ? c.column + 1 : c.column);
        if (c.key == Qt::Key_Return)
            EXPECT_EQ(hAfter, hBefore) << "horizontal scroll position";
        reset_recorder_state();
    }
}

TEST(RecorderWindows, ChsetEditsTheDefinitionsSetsAndWritesTheFile)
{
    ensureApp();
    HeadlessScope scope;
    engine_reset();
    reset_recorder_state();
    install_subsystems();
    rtools::register_chset_statement();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.def"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("SA\rN: test\rR: $0300\rF: $00 $10\r"
            "C01 ECG    mV   $00 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\r"
            "C02 RESP   mV   $00 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\r"
            "C03 TEMP   mV   $00 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\rSE\r");
    f.close();
    ASSERT_EQ(ZDUtils::LoadDef(path, 0), 0);
    const uint8_t first[16] = {1, 2, 3, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    std::memcpy(olindex[0].CHNUM_IDX, first, 16);
    int shown = -1;
    QTimer::singleShot(0, [&] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        const QList<QComboBox *> pops = d->findChildren<QComboBox *>();
        shown = int(pops.size());
        // Set 1, position 2 (the grid is filled position by position, eight sets each): remove it.
        emit pops[8]->activated(0);
        for (QPushButton *b : d->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("OK"))
                b->click();
    });
    TCL_EXECUTE ex;
    TCL_COMPILER compiler;
    ASSERT_EQ(compiler.compile(QStringLiteral("CHSET 10, 10, 2, 1\n"), &ex), 0);
    ex.tcl_execute(0);
    EXPECT_EQ(ex.rterror, 0);
    EXPECT_EQ(shown, 8 * 4) << "two positions asked for, four shown";
    EXPECT_EQ(olindex[0].CHNUM_IDX[0], 1);
    EXPECT_EQ(olindex[0].CHNUM_IDX[1], 3);
    EXPECT_EQ(olindex[0].CHNUM_IDX[15], 255);
    reset_recorder_state();
    ASSERT_EQ(ZDUtils::LoadDef(path, 0), 0);
    EXPECT_EQ(olindex[0].CHNUM_IDX[1], 3) << "OK wrote the file";
    unregister_all_extensions(); // the subsystems installed above too
    engine_reset();
    prglen = 0;
    reset_recorder_state();
}

} // namespace
