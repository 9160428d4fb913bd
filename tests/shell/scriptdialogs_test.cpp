#include "shell/scriptdialogs.h"
#include "shell_test_support.h"

#include "engine/TCL_structs.h"

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QTextBrowser>
#include <QTimer>

#include <functional>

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
    ScriptDialogServices dialogs;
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
            ASSERT_EQ(edits.size(), 3);
            EXPECT_EQ(edits[1]->isEnabled(), c.config != 0);
            edits[0]->setText(c.accept ? c.id : QStringLiteral("X99"));
            if (edits[1]->isEnabled())
                edits[1]->setText(QStringLiteral("Ada"));
            c.accept ? d->accept() : d->reject();
        });
        dialogs.runUserData(c.config);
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
    ScriptDialogServices dialogs;
    struct Case {
        QString source;
        bool literal;
        int x, y;
        QString shown;
    } cases[] = {
        {QStringLiteral("Press a key, 100% sure"), true, 0, 0, QStringLiteral("Press a key, 100% sure")},
        {path, false, 5000, -3000, QStringLiteral("line one\nline two\n")},
        // Only a regular file is read: a device would never end, a named pipe would block the dialog.
        {QStringLiteral("/dev/zero"), false, 0, 0, QString()},
        {fifo, false, 0, 0, QString()},
    };
    for (const Case &c : cases) {
        QString shown;
        QRect where;
        whenModalUp([&](QDialog *d) {
            shown = d->findChild<QTextBrowser *>()->toPlainText();
            where = d->geometry();
            d->accept();
        });
        dialogs.showHelp(c.source, c.literal, c.x, c.y, 300, 200, 0);
        EXPECT_EQ(shown.trimmed(), c.shown.trimmed()) << "line ends of the file become plain line feeds";
        EXPECT_TRUE(QRect(0, 0, 800, 600).contains(where)) << where.x() << "," << where.y();
    }
}
