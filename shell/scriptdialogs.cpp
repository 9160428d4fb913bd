#include "shell/scriptdialogs.h"

#include "engine/TCL_structs.h"
#include "platform/Platform.h"
#include "shell/placement.h"
#include "platform/textcodec.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// A dialog placed from script coordinates must stay on a screen: an off-screen modal dialog would hold
// the run with nothing to click.
void placeOnScreen(QDialog &dialog, int x, int y, int w, int h)
{
    QRect frame(x, y, w > 0 ? w : dialog.width(), h > 0 ? h : dialog.height());
    if (x == 0 && y == 0)
        frame.moveCenter(platform::current().displays().value(0).center());
    dialog.setGeometry(placement::keepOnScreen(frame, platform::current().displays()));
}

} // namespace

void ScriptDialogServices::showHelp(const QString &source, bool literal, int x, int y, int w, int h, int size)
{
    QString text = source;
    if (!literal)
        text = textcodec::normaliseLineEnds(textcodec::readTextFile(source, textcodec::Chain::Document).value_or(QString()));
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Help"));
    auto *view = new QTextBrowser(&dialog);
    view->setPlainText(text);
    if (size > 0) {
        QFont f = view->font();
        f.setPointSize(size);
        view->setFont(f);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(view);
    layout->addWidget(buttons);
    dialog.resize(520, 420);
    placeOnScreen(dialog, x, y, w, h);
    dialog.exec();
}

void ScriptDialogServices::runUserData(uint8_t config)
{
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Subject"));
    auto *form = new QFormLayout(&dialog);
    auto *id = new QLineEdit(userinfo.userid, &dialog);
    auto *first = new QLineEdit(userinfo.vname, &dialog);
    auto *last = new QLineEdit(userinfo.nname, &dialog);
    form->addRow(QStringLiteral("ID"), id);
    form->addRow(QStringLiteral("First name"), first);
    form->addRow(QStringLiteral("Last name"), last);
    // With config 0 only the identifier is editable.
    first->setEnabled(config != 0);
    last->setEnabled(config != 0);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    placeOnScreen(dialog, 0, 0, 0, 0);
    if (dialog.exec() != QDialog::Accepted)
        return;
    userinfo.userid = id->text();
    if (config != 0) {
        userinfo.vname = first->text();
        userinfo.nname = last->text();
    }
}
