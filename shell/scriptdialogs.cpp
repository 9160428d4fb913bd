#include "shell/scriptdialogs.h"

#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/extension.h"
#include "platform/Platform.h"
#include "shell/placement.h"
#include "engine/textcodec.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <stdexcept>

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

void h_help(TCL_EXECUTE &ex, PC_P &ic)
{
    const HelpRequest r = read_help_request(ex, ic);
    if (!ex.rterror)
        show_help_dialog(r);
}

// USERDATA config: the configuration is kept for the scripts, then the dialog asks.
void h_userdata(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (ex.rterror)
        return;
    userconfig = uint8_t(trunc32(n));
    run_user_data_dialog(userconfig);
}

} // namespace

HelpRequest read_help_request(TCL_EXECUTE &ex, PC_P &ic)
{
    HelpRequest r;
    const QString s = ex.getstr(ic);
    double v[5];
    for (double &x : v)
        x = ex.getnum(ic);
    if (ex.rterror)
        return r;
    if (s.isEmpty())
        throw std::out_of_range("HELP without a text");
    r.literal = s.startsWith(QLatin1Char('!'));
    r.source = r.literal ? s : ex.ConstructPath(s);
    if (v[2] != 0) {
        engine_queries().viewToScreen(v[0], double(ex.scrnys) - v[1], r.x, r.y);
        r.w = trunc32(v[2]);
        r.h = trunc32(v[3]);
        r.size = trunc16(v[4]);
    }
    return r;
}

void show_help_dialog(const HelpRequest &r)
{
    QString text = r.source;
    if (!r.literal)
        text = textcodec::normaliseLineEnds(textcodec::readTextFile(r.source, textcodec::Chain::Document).value_or(QString()));
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Help"));
    auto *view = new QTextBrowser(&dialog);
    view->setPlainText(text);
    if (r.size > 0) {
        QFont f = view->font();
        f.setPointSize(r.size);
        view->setFont(f);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(view);
    layout->addWidget(buttons);
    dialog.resize(520, 420);
    placeOnScreen(dialog, r.x, r.y, r.w, r.h);
    dialog.exec();
}

void run_user_data_dialog(uint8_t config)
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

void register_script_dialogs()
{
    EngineExtension e;
    e.name = "shell-dialogs";
    e.statements = [](HandlerTable &t) {
        t[I_HELP] = h_help;
        t[I_USERDATA] = h_userdata;
    };
    register_extension(e);
}
