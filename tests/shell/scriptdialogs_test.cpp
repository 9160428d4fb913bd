#include "shell/scriptdialogs.h"
#include "shell_test_support.h"
#include "tests/support/DeviceNode.h"

#include "engine/TCL_COMPILER.h"
#include "engine/TCL_structs.h"
#include "engine/extension.h"

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QTextBrowser>
#include <QTimer>

#include <functional>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

namespace {

// Acts on the modal dialog once it is up, then closes it with accept or reject.
void whenModalUp(std::function<void(QDialog *)> act)
{
    QTimer::singleShot(20, [act] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            whenModalUp(act);
            return;
        }
        act(dialog);
    });
}

} // namespace

TEST(ScriptDialogs, SubjectDataWritesWhatTheDialogAllows)
{
    ensureApp();
    HeadlessScope scope;
    struct Case {
        uint8_t config;
        bool accept;
        QString id, first;
    } cases[] = {
        {0, true, QStringLiteral("P07"), QString()}, // only the identifier is editable
        {1, true, QStringLiteral("P08"), QStringLiteral("Ada")},
        {1, false, QStringLiteral("P01"), QString()}, // cancel keeps what was there (the edits are dropped)
    };
    for (const Case &c : cases) {
        userinfo = USER{};
        userinfo.userid = QStringLiteral("P01");
        whenModalUp([&](QDialog *d) {
            const auto edits = d->findChildren<QLineEdit *>();
            ASSERT_EQ(edits.size(), 6); // identifier, two sub-codes, last and first name, age
            EXPECT_EQ(edits[4]->isEnabled(), c.config != 0);
            edits[0]->setText(c.accept ? c.id : QStringLiteral("X99"));
            if (edits[4]->isEnabled())
                edits[4]->setText(QStringLiteral("Ada"));
            c.accept ? d->accept() : d->reject();
        });
        run_user_data_dialog(c.config);
        EXPECT_EQ(userinfo.userid, c.id);
        EXPECT_EQ(userinfo.vname, c.first);
    }
}

TEST(ScriptDialogs, HelpShowsLiteralTextAndFilesAndStaysOnScreen)
{
    ensureApp();
    HeadlessScope scope;
    scope.headless.displayList = {QRect(0, 0, 800, 600)};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("help.txt"));
    writeFile(path, "line one\r\nline two\r\n");
    const QString fifo = dir.filePath(QStringLiteral("help.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const DeviceNode zero(dir.filePath(QStringLiteral("help.zero")));
    struct Case {
        QString source;
        bool literal;
        int x, y;
        QString shown;
    } cases[] = {
        {QStringLiteral("Press a key, 100% sure"), true, 0, 0, QStringLiteral("Press a key, 100% sure")},
        {path, false, 5000, -3000, QStringLiteral("line one\nline two\n")},
        // Only a regular file is read: a device would never end, a named pipe would block the dialog.
        {zero.path(), false, 0, 0, QString()},
        {fifo, false, 0, 0, QString()},
    };
    for (const Case &c : cases) {
        if (c.source == zero.path() && !zero.made())
            continue;
        QString shown;
        QRect where;
        whenModalUp([&](QDialog *d) {
            shown = d->findChild<QTextBrowser *>()->toPlainText();
            where = d->geometry();
            d->accept();
        });
        show_help_dialog(HelpRequest{c.source, c.literal, c.x, c.y, 300, 200, 0});
        EXPECT_EQ(shown.trimmed(), c.shown.trimmed()) << "line ends of the file become plain line feeds";
        EXPECT_TRUE(QRect(0, 0, 800, 600).contains(where)) << where.x() << "," << where.y();
    }
    if (!zero.made())
        GTEST_SKIP() << "the device case: " << zero.why();
}

namespace {

// Compiles one HELP statement and reads it back as the shell's handler does.
HelpRequest helpOf(const QString &statement, TCL_EXECUTE &ex)
{
    TCL_COMPILER compiler;
    EXPECT_EQ(compiler.compile(statement, &ex), 0) << statement.toStdString();
    PC_P ic = 0;
    EXPECT_EQ(ex.rd16(ic), I_HELP);
    return read_help_request(ex, ic);
}

} // namespace

TEST(ScriptDialogs, HelpPlacementComesFromTheScreensView)
{
    ensureApp();
    HeadlessScope scope;
    engine_reset();
    EngineExtension screens;
    screens.name = "view-offset";
    // The current view's window lies at (100, 5) on the screen.
    screens.queries.viewToScreen = [](double x, double y, int &sx, int &sy) {
        sx = int(x) + 100;
        sy = int(y) + 5;
    };
    register_extension(screens);
    struct Case {
        QString statement;
        bool literal;
        int x, y, w, h, size;
    } cases[] = {
        // y counts from the bottom of the 3000-pixel script screen.
        {QStringLiteral("HELP \"!text\", 10, 2500, 300, 200, 14\n"), true, 110, 505, 300, 200, 14},
        {QStringLiteral("HELP \"!text\", 10, 2500\n"), true, 0, 0, 0, 0, 0}, // no width: the dialog's own layout
        {QStringLiteral("HELP \"help.txt\"\n"), false, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        TCL_EXECUTE ex;
        ex.homepath = QStringLiteral("/exp");
        ex.scrnys = 3000;
        const HelpRequest r = helpOf(c.statement, ex);
        EXPECT_EQ(ex.rterror, 0);
        EXPECT_EQ(r.literal, c.literal);
        EXPECT_EQ(r.source, c.literal ? QStringLiteral("!text") : ex.ConstructPath(QStringLiteral("help.txt")));
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h, r.size}), (std::vector<int>{c.x, c.y, c.w, c.h, c.size}))
            << c.statement.toStdString();
    }
    unregister_extension("view-offset");

    TCL_EXECUTE ex;
    EXPECT_THROW(helpOf(QStringLiteral("HELP \"\"\n"), ex), std::out_of_range);
    engine_reset();
}

// A help text saved as UTF-16 with its byte-order mark (python's codecs write the files), shown by the
// HELP statement of a running script as its text, in either byte order; the 8-bit texts beside it still
// show as they did.
TEST(ScriptDialogs, HelpTextsInUtf16ShowAsText)
{
    ensureApp();
    HeadlessScope scope;
    engine_reset();
    register_script_dialogs();
    QTemporaryDir dir;
    const QString text = QStringLiteral("UTF-16 Hilfe: Grüße €\n\U0001F600 zwei");
    const struct {
        const char *file;
        const char *codec;
    } cases[] = {{"le.txt", "utf-16"}, {"be.txt", "utf-16-be"}, {"u8.txt", "utf-8"}, {"l1.txt", "latin-1"}};
    for (const auto &c : cases) {
        // Python's "utf-16" writes the mark in the machine's order; the big-endian file gets it by hand.
        const QByteArray bytes = python(QStringLiteral("import sys; t = sys.stdin.buffer.read().decode('utf-8'); "
                                                       "c = sys.argv[1]; m = b'\\xfe\\xff' if c == 'utf-16-be' else b''; "
                                                       "sys.stdout.buffer.write(m + t.encode(c, 'replace'))"),
                                        text.toUtf8(), {QString::fromLatin1(c.codec)});
        writeFile(dir.filePath(QString::fromLatin1(c.file)), bytes);
        QString shown;
        whenModalUp([&](QDialog *d) {
            shown = d->findChild<QTextBrowser *>()->toPlainText();
            d->close();
        });
        TCL_EXECUTE ex;
        TCL_COMPILER compiler;
        const QString script = QStringLiteral("DEFINE PATH \"%1\"\nHELP \"/%2\"\n").arg(dir.path(), QString::fromLatin1(c.file));
        ASSERT_EQ(compiler.compile(script, &ex), 0);
        ex.tcl_execute(0);
        EXPECT_EQ(ex.rterror, 0) << c.file;
        // Latin-1 has no euro sign and no emoji: python's stand-in "?" shows for them.
        const QString want = QByteArray(c.codec) == "latin-1" ? QStringLiteral("UTF-16 Hilfe: Grüße ?\n? zwei") : text;
        EXPECT_EQ(shown, want) << c.file;
    }
    unregister_extension("shell-dialogs");
    engine_reset();
}

TEST(ScriptDialogs, UserdataStatementKeepsTheConfigurationAndAsks)
{
    ensureApp();
    HeadlessScope scope;
    engine_reset();
    register_script_dialogs();
    userinfo = USER{};
    whenModalUp([](QDialog *d) {
        d->findChildren<QLineEdit *>()[0]->setText(QStringLiteral("P42"));
        d->accept();
    });
    TCL_EXECUTE ex;
    TCL_COMPILER compiler;
    ASSERT_EQ(compiler.compile(QStringLiteral("USERDATA 257\n"), &ex), 0);
    ex.tcl_execute(0);
    unregister_extension("shell-dialogs");
    EXPECT_EQ(ex.rterror, 0);
    EXPECT_EQ(userconfig, 1);
    EXPECT_EQ(userinfo.userid, QStringLiteral("P42"));
    engine_reset();
}
