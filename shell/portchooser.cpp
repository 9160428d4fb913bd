/*
 * Offers three lists and passes the picks back through the script variables in buffers and
 * sbuffers. The public fields must be set before awakeFromNib, which fills the lists from them and
 * preselects by the variables' current values. OKButton writes the choices back, while
 * CancelButton only ends the dialog and leaves the variables alone. A list whose variable number
 * is 0 is disabled and writes nothing.
 */
#include "shell/portchooser.h"

#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "shell/modal.h"
#include "shell/subjectbox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>

#include <algorithm>

namespace {

const char *const BAUD_ITEMS[] = {"9600", "19200", "38400", "57600", "115200", "230400", "460800"};

// Numbers outside 1 to NUM_BUFFERS land on the first or last variable, so callers test for 0
// beforehand.
double &numericVariable(int32_t n)
{
    return buffers[std::clamp<int32_t>(n, 1, NUM_BUFFERS) - 1];
}

// Fills a list and selects the entry that numeric variable n names (1-based, limited to the list).
void fill(QComboBox *popup, const QStringList &items, const QString &whenEmpty, int32_t n)
{
    popup->clear();
    popup->addItems(items.isEmpty() ? QStringList{whenEmpty} : items);
    if (n == 0) {
        popup->setEnabled(false);
        return;
    }
    // The list holds at least one entry by now, so the limits are never reversed. A value of 9
    // with the seven baud rates selects the seventh, index 6.
    const int32_t chosen = std::clamp(trunc32(numericVariable(n)), 1, int32_t(popup->count()));
    popup->setCurrentIndex(chosen - 1);
}

} // namespace

sbox::sbox()
{
    setObjectName(QStringLiteral("sbox"));
    auto *form = new QFormLayout(this);
    sp_label = new QLabel(QStringLiteral("Port:"), this);
    br_label = new QLabel(QStringLiteral("Baud rate:"), this);
    df_label = new QLabel(QStringLiteral("Definition:"), this);
    sp_popup = new QComboBox(this);
    br_popup = new QComboBox(this);
    df_popup = new QComboBox(this);
    form->addRow(sp_label, sp_popup);
    form->addRow(br_label, br_popup);
    form->addRow(df_label, df_popup);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &sbox::OKButton);
    connect(buttons, &QDialogButtonBox::rejected, this, &sbox::CancelButton);
    form->addRow(buttons);
}

QString sbox::portName(const QString &item)
{
    if (item.startsWith(QLatin1String("\\\\.\\")))
        return item.mid(4);
    if (item.startsWith(QLatin1String("/dev/cu.")))
        return item.mid(8);
    // Linux device names are used whole: a script hands them back to open the port.
    return item;
}

QStringList sbox::defFiles() const
{
    QStringList files = subjects::listEntries(deffolder);
    files.removeIf([](const QString &n) { return !n.contains(QLatin1String(".def")); });
    return files;
}

void sbox::awakeFromNib()
{
    setWindowTitle(wlabel);
    modal::placeTopLeft(*this, xp, yp);
    QStringList ports;
    // One title per port in the same order, so that OKButton can use the selected index in
    // serialitems.
    for (const QString &p : serialitems)
        ports << (p.startsWith(u'\\') ? p.mid(4) : p);
    fill(sp_popup, ports, QStringLiteral("no serial port found!"), sp_bnum);
    QStringList bauds;
    for (const char *b : BAUD_ITEMS)
        bauds << QString::fromLatin1(b);
    fill(br_popup, bauds, QString(), br_bnum);
    // A positive df_sbnum lists the folder; otherwise the single entry is the text of variable
    // -df_sbnum, so -3 shows sbuffers[2] and 0 is limited to variable 1.
    const QStringList defs = df_sbnum > 0 ? defFiles() : QStringList{sbuffers[std::clamp(-df_sbnum, 1, NUM_SBUFFERS) - 1]};
    fill(df_popup, defs, QStringLiteral("no deffile found!"), df_bnum);
}

void sbox::OKButton()
{
    modal::end(*this);
    if (sp_bnum != 0) {
        const int i = sp_popup->currentIndex();
        numericVariable(sp_bnum) = i + 1;
        // Without ports the placeholder entry has index 0 but serialitems is empty, so its text
        // never reaches the script variable.
        if (i >= 0 && i < serialitems.size() && sp_sbnum >= 1 && sp_sbnum <= NUM_SBUFFERS)
            sbuffers[sp_sbnum - 1] = portName(serialitems[i]);
    }
    if (br_bnum != 0)
        numericVariable(br_bnum) = br_popup->currentIndex() + 1;
    if (df_bnum != 0) {
        const int i = df_popup->currentIndex();
        numericVariable(df_bnum) = i + 1;
        if (df_sbnum > 0 && df_sbnum <= NUM_SBUFFERS) {
            // The folder is listed again here, so the index is checked against the new list, which
            // may be shorter or empty.
            const QStringList files = defFiles();
            if (i >= 0 && i < files.size())
                sbuffers[df_sbnum - 1] = files[i];
        }
    }
}

void sbox::CancelButton()
{
    modal::end(*this);
}
