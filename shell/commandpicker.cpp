/*
 * Turns the manual's plain text into "syntax@description" strings and runs a dialog that filters
 * them by substring. awakeFromNib must run before the dialog is used, since it loads cmdsarray;
 * checkselection then rebuilds the list from it on each filter change. Row i of popup and
 * labelsarray[i] belong to the same command, so the two are filled and cleared together. The
 * buttons leave the outcome in result and incmd.
 */
#include "shell/commandpicker.h"

#include "shell/modal.h"
#include "shell/programfolder.h"
#include "shell/rtfimport.h"
#include "shell/shellconfig.h"

#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace manual {

QStringList entries(const QString &plainText)
{
    const QStringList lines = plainText.split(u'\n');
    QStringList out;
    qsizetype i = 0;
    while (i < lines.size()) {
        const QString &line = lines[i];
        if (!line.contains(DIAMOND)) {
            ++i;
            continue;
        }
        // "◆A x◆Text" splits into "", "A x" and "Text"; anything before the first diamond or after
        // a third is dropped.
        const QStringList parts = line.split(DIAMOND);
        const QString syntax = parts.value(1);
        QString description = parts.value(2);
        qsizetype j = i + 1;
        for (int taken = 0; j < lines.size() && taken < MAX_DESCRIPTION_LINES && !lines[j].contains(DIAMOND);
             ++j, ++taken)
            description += u'\n' + lines[j];
        // A command without syntax is dropped together with its description lines.
        if (!syntax.isEmpty())
            out << syntax + u'@' + description;
        // If the line limit ended the description, the outer loop skips the leftover lines, as
        // they hold no diamond.
        i = j;
    }
    return out;
}

QString manualPath(uint8_t languageFlag)
{
    return programfolder::file(languageFlag ? QStringLiteral("kolvenrast_eng.rtf") : QStringLiteral("kolvenrast.rtf"));
}

} // namespace manual

selectcmd::selectcmd(const QString &selected) : incmd(selected)
{
    setObjectName(QStringLiteral("selectcmd"));
    setWindowTitle(QStringLiteral("Commands"));
    incmds = new QLineEdit(this);
    popup = new QComboBox(this);
    cmds = new QLineEdit(this);
    label = new QTextEdit(this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(incmds);
    layout->addWidget(popup);
    layout->addWidget(cmds);
    layout->addWidget(label);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &selectcmd::OKButton);
    connect(buttons, &QDialogButtonBox::rejected, this, &selectcmd::CancelButton);
    // activated fires only on a user's choice, so refilling the popup does not call popup_sel.
    connect(popup, &QComboBox::activated, this, &selectcmd::popup_sel);
    // controlTextDidChange: the list follows every change of the filter.
    connect(incmds, &QLineEdit::textChanged, this, [this] { checkselection(); });
    resize(560, 380);
}

void selectcmd::awakeFromNib()
{
    // Blocked so that setText does not filter before cmdsarray is loaded.
    incmds->blockSignals(true);
    incmds->setText(incmd);
    incmds->blockSignals(false);
    cmds->clear();
    cmds->setEnabled(false);
    cmds->hide();
    label->clear();
    label->setReadOnly(true);
    const QPoint mouse = QCursor::pos();
    xp = int16_t(mouse.x());
    yp = int16_t(mouse.y());
    if (xp > 0)
        modal::placeBottomLeft(*this, xp, yp);
    cmdsarray = manual::entries(rtf::plainTextOfFile(manualFile.isEmpty() ? manual::manualPath(lflg) : manualFile));
    incmds->setFocus();
    checkselection();
}

void selectcmd::checkselection()
{
    if (cmdsarray.isEmpty())
        return;
    popup->clear();
    labelsarray.clear();
    label->clear();
    cmds->clear();
    const QString filter = incmds->text();
    for (const QString &entry : cmdsarray) {
        // A further "@" inside the description cuts it: "A@b@c" shows only "b".
        const QStringList parts = entry.split(u'@');
        const QString &syntax = parts[0];
        if (!syntax.contains(filter, Qt::CaseInsensitive))
            continue;
        popup->addItem(syntax);
        labelsarray << parts.value(1);
        // The first match is shown by hand, matching the row the popup selects itself.
        if (labelsarray.size() == 1) {
            cmds->setText(syntax);
            label->setPlainText(parts.value(1));
        }
    }
}

void selectcmd::popup_sel(int index)
{
    if (index < 0 || index >= labelsarray.size())
        return;
    cmds->setText(popup->itemText(index));
    label->setPlainText(labelsarray[index]);
}

void selectcmd::OKButton()
{
    modal::end(*this);
    result = 1;
    // Takes the selected syntax, not the typed filter; without a match it is empty.
    incmd = cmds->text();
    popup->clear();
    labelsarray.clear();
}

void selectcmd::CancelButton()
{
    modal::end(*this);
    // incmd keeps its earlier text.
    result = 0;
    popup->clear();
    labelsarray.clear();
}
