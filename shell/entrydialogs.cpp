/*
 * Asks the user for a number, a text, a line number or the subject's data in dialogs that block
 * until they are answered. An opener makes the dialog as a local, sets its input fields, calls
 * awakeFromNib to copy them into the widgets and then modal::run; the button handlers call
 * modal::end and copy the widgets back into the fields, which the opener reads last. That order
 * matters, since inputs set after awakeFromNib would not be shown. The subject dialog differs in
 * working directly on the shared userinfo instead of returning a result.
 */
#include "shell/entrydialogs.h"

#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "shell/modal.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// OK and Cancel at the foot of a dialog, wired to its two actions.
template <class D>
QDialogButtonBox *okCancel(D *dialog, void (D::*ok)(), void (D::*cancel)())
{
    // The box reports accepted and rejected instead of single clicks, and both go straight to the
    // dialog's own methods, not through accept() and reject().
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, ok);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, cancel);
    return buttons;
}

// A column of radio buttons whose ids are their row numbers.
QButtonGroup *radioColumn(QDialog *dialog, QFormLayout *form, const QString &title, const QStringList &rows)
{
    auto *box = new QGroupBox(dialog);
    auto *column = new QVBoxLayout(box);
    auto *group = new QButtonGroup(dialog);
    for (int i = 0; i < rows.size(); ++i) {
        auto *b = new QRadioButton(rows[i], box);
        column->addWidget(b);
        // The explicit id is what ties a button to the stored value: row 2 of the school column is
        // saved as 2. Reordering the rows changes the meaning of data already stored.
        group->addButton(b, i);
    }
    form->addRow(title, box);
    return group;
}

// Checks the button of the given row, or none when no button has that id.
void selectRow(QButtonGroup *group, double row)
{
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // while the column is cleared and restored before the new choice.
    group->setExclusive(false);
    for (QAbstractButton *b : group->buttons())
        b->setChecked(false);
    group->setExclusive(true);
    if (QAbstractButton *b = group->button(trunc32(row)))
        b->setChecked(true);
}

// A label over the entry line over OK and Cancel: the layout of the entry dialogs.
template <class Dialog>
void entryLayout(Dialog *d, int width)
{
    // The template relies on each dialog having members called number, label, OKButton and
    // CancelButton.
    d->number = new QLineEdit(d);
    d->label = new QLabel(d);
    auto *layout = new QVBoxLayout(d);
    layout->addWidget(d->label);
    layout->addWidget(d->number);
    layout->addWidget(okCancel(d, &Dialog::OKButton, &Dialog::CancelButton));
    d->resize(width, 110);
}

// Shows an entry dialog whose preset the caller has set, at x, y with the given title, and waits for it.
template <class Dialog>
void runEntry(Dialog &d, const QString &label, int x, int y)
{
    // The position is cut to 16 bits, the width of the dialogs' xp and yp.
    d.xp = trunc16(x);
    d.yp = trunc16(y);
    d.input_label = label;
    d.awakeFromNib();
    modal::run(d);
}

} // namespace

// ---- numbers ----

numbers::numbers()
{
    setObjectName(QStringLiteral("numbers"));
    entryLayout(this, 260);
}

void numbers::awakeFromNib()
{
    // Whether input_text holds a value selects the mode, even if that text is empty. A number is
    // shown with two decimals, so a preset of 3.14159 appears as 3.14: OK reads that text back,
    // while Cancel leaves 3.14159 in place.
    number->setText(input_text ? *input_text : QString::asprintf("%5.2f", input_number));
    setWindowTitle(input_label);
    label->setText(input_text ? QStringLiteral("enter string") : QStringLiteral("enter number"));
    modal::placeTopLeft(*this, xp, yp);
}

void numbers::OKButton()
{
    // The dialog is a local of its opener, so its fields can still be read and written after the
    // modal run has been ended.
    modal::end(*this);
    if (input_text)
        input_text = number->text();
    input_number = modal::numericValue(number->text());
}

void numbers::CancelButton()
{
    modal::end(*this);
    // The optional keeps a value, now a null string, so the dialog stays in text mode and ask_text
    // returns an empty text. In number mode nothing is changed, which is how the preset survives
    // Cancel.
    if (input_text)
        input_text = QString();
}

double ask_number(const QString &label, double preset, int x, int y)
{
    numbers d;
    d.input_number = preset;
    runEntry(d, label, x, y);
    return d.input_number;
}

QString ask_text(const QString &label, const QString &preset, int x, int y)
{
    numbers d;
    // Setting the optional, even to an empty preset, is what switches the dialog to text.
    d.input_text = preset;
    runEntry(d, label, x, y);
    return d.input_text.value_or(QString());
}

// ---- txtinput ----

txtinput::txtinput()
{
    setObjectName(QStringLiteral("txtinput"));
    entryLayout(this, 360);
}

void txtinput::awakeFromNib()
{
    number->setText(input_value);
    setWindowTitle(input_label);
    label->setText(input_label);
    // Only xp is tested: the default position 0, 0 of ask_line leaves the placing to the window
    // system.
    if (xp > 0)
        modal::placeBottomLeft(*this, xp, yp);
}

void txtinput::OKButton()
{
    modal::end(*this);
    input_value = number->text();
    // The result starts at 0 and becomes 1 only here, so an empty line confirmed with OK differs
    // from Cancel: ask_line returns an empty text for the one and nothing for the other.
    result = 1;
}

void txtinput::CancelButton()
{
    modal::end(*this);
    result = 0;
}

std::optional<QString> ask_line(const QString &label, const QString &preset, int x, int y)
{
    txtinput d;
    d.input_value = preset;
    runEntry(d, label, x, y);
    if (d.result == 0)
        return std::nullopt;
    return d.input_value;
}

// ---- GoToLine ----

GoToLine::GoToLine()
{
    setObjectName(QStringLiteral("GoToLine"));
    setWindowTitle(QStringLiteral("Go to Line"));
    number = new QLineEdit(this);
    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("Line:"), number);
    form->addRow(okCancel(this, &GoToLine::OKButton, &GoToLine::CancelButton));
}

// The opener sets no line, so the field starts with the 0 that input_number is initialised to.
void GoToLine::awakeFromNib()
{
    number->setText(QString::number(trunc32(input_number)));
}

void GoToLine::OKButton()
{
    input_number = modal::intValue(number->text());
    modal::end(*this);
    result = 1;
}

void GoToLine::CancelButton()
{
    modal::end(*this);
    result = 0;
}

std::optional<int32_t> ask_line_number()
{
    GoToLine d;
    d.awakeFromNib();
    modal::run(d);
    if (d.result == 0)
        return std::nullopt;
    return trunc32(d.input_number);
}

// ---- userdata ----

userdata::userdata()
{
    setObjectName(QStringLiteral("userdata"));
    setWindowTitle(QStringLiteral("Subject"));
    auto *form = new QFormLayout(this);
    // Each row is added to the form as it is made, so the order of the calls below is the order on
    // screen.
    const auto field = [&](const QString &title) {
        auto *e = new QLineEdit(this);
        form->addRow(title, e);
        return e;
    };
    userid = field(QStringLiteral("ID"));
    subcode1 = field(QStringLiteral("Subcode 1"));
    subcode2 = field(QStringLiteral("Subcode 2"));
    nname = field(QStringLiteral("Last name"));
    vname = field(QStringLiteral("First name"));
    age = field(QStringLiteral("Age"));
    gender = radioColumn(this, form, QStringLiteral("Gender"), {QStringLiteral("male"), QStringLiteral("female"), QStringLiteral("diverse")});
    school = radioColumn(this, form, QStringLiteral("School"),
                         {QStringLiteral("none"), QStringLiteral("primary school"), QStringLiteral("secondary school"),
                          QStringLiteral("high school"), QStringLiteral("university")});
    form->addRow(okCancel(this, &userdata::OKBUtton, &userdata::CancelButton));
}

void userdata::awakeFromNib()
{
    // A string the process does not hold (never set) leaves the field as the layout made it.
    const auto show = [](QLineEdit *e, const QString &s) {
        if (!s.isNull())
            e->setText(s);
    };
    show(userid, userinfo.userid);
    show(subcode1, userinfo.subcode1);
    show(subcode2, userinfo.subcode2);
    show(nname, userinfo.nname);
    show(vname, userinfo.vname);
    selectRow(gender, userinfo.gender);
    selectRow(school, userinfo.school);
    // The age is shown without decimals, padded to three characters.
    age->setText(QString::asprintf("%3.0f", userinfo.age));
    // The identifier is left out of both lists and stays editable. Disabled fields keep their
    // contents, which OK reads like the others.
    if (userconfig == 0) {
        for (QWidget *w : {static_cast<QWidget *>(age), static_cast<QWidget *>(vname), static_cast<QWidget *>(nname),
                           static_cast<QWidget *>(subcode1), static_cast<QWidget *>(subcode2)})
            w->setEnabled(false);
        for (QAbstractButton *b : gender->buttons() + school->buttons())
            b->setEnabled(false);
    }
    modal::placeCentred(*this);
    userid->setFocus();
}

void userdata::OKBUtton()
{
    modal::end(*this);
    userinfo.userid = userid->text();
    userinfo.subcode1 = subcode1->text();
    userinfo.subcode2 = subcode2->text();
    userinfo.nname = nname->text();
    userinfo.vname = vname->text();
    // checkedId() is -1 when no row is checked, as after a stored value without a button; the
    // maximum turns that into 0, the first row.
    userinfo.gender = std::max(0, gender->checkedId());
    userinfo.school = std::max(0, school->checkedId());
    userinfo.age = modal::intValue(age->text());
}

// userinfo is written only by OK, so there is nothing to restore here.
void userdata::CancelButton()
{
    modal::end(*this);
}

void run_userdata_dialog()
{
    userdata d;
    d.awakeFromNib();
    modal::run(d);
}
