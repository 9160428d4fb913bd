// The actions of script controls: variable updates and reports, radio groups, spin steps, pop-up lists,
// and the data of script tables.
#include "screens/controls/control_actions.h"
#include "screens/controls/control_classes.h"
#include "screens/controls/controls.h"

#include "screens/PlainGraph.h"

#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/opcodes.h"
#include "engine/safe_format.h"
#include "engine/xls_layer.h"
#include "platform/Platform.h"

#include <QColorDialog>
#include <QGuiApplication>
#include <QPointer>

// Each entry point takes one user action on a control, works out its value, stores it in the
// script variable tied to that control and publishes the control's id. Buttons, spin steps and
// pop-up lists publish through report_control, while the others set glob_result directly. Buttons
// and pop-ups with a non-zero kl_channel branch off early, to a spin step or a registered panel
// handler. Variable numbers come in two forms: segments, sliders and tables keep a 1-based number
// that goes through numeric_variable, the rest a zero-based index into buffers. The table model
// keeps no cell data; it reads and writes the current sheet on demand, steered by the three shared
// tab_ settings.
int16_t tab_num_rows = 0;
uint32_t tab_strbits = 0;
uint16_t tab_bufn = 0;

namespace {

// Maps a 1-based variable number to its slot, so 1 gives buffers[0]. Zero and numbers past
// NUM_BUFFERS give null, which callers must test before writing.
double *numeric_variable(int n)
{
    return n >= 1 && n <= NUM_BUFFERS ? &buffers[n - 1] : nullptr;
}

bool shift_held()
{
    // The platform's modifier keys, or those of the click being handled (a window system whose keys the
    // platform does not read still says which modifiers went with the click).
    if (platform::current().modifierFlags() & platform::MOD_SHIFT)
        return true;
    // keyboardModifiers belongs to QGuiApplication, so the cast skips the query when there is no
    // application object or just a core one.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
           (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
}

// Null means "not part of a radio group": the index is out of range, the widget is gone or is no
// KL_NSButton, or its kl_type is not 2. radio_clicked relies on this to find both ends of a group.
KL_NSButton *radio_at(int i)
{
    const QList<ControlEntry> &list = control_list();
    if (i < 0 || i >= list.size())
        return nullptr;
    auto *b = qobject_cast<KL_NSButton *>(list.at(i).widget.data());
    return b && b->kl_type == 2 ? b : nullptr;
}

// Steps the value held by the attached view, not by the button. The low two bits of kl_channel
// give the direction, 1 down and 3 up; other values leave the number alone but still store and
// report it. With Shift held the step is a tenth, so an increment of 5 moves by 0.5.
void spin_step(KL_NSButton &b)
{
    KL_NSView *v = b.nsv;
    if (!v)
        return;
    const bool fine = shift_held();
    const double step = fine ? v->kl_SFinc / 10 : v->kl_SFinc;
    switch (b.kl_channel & 3) {
    case 1:
        v->kl_SFval -= step;
        if (v->kl_SFval < v->kl_SFmin)
            v->kl_SFval = v->kl_SFmin;
        break;
    case 3:
        v->kl_SFval += step;
        if (v->kl_SFval > v->kl_SFmax)
            v->kl_SFval = v->kl_SFmax;
        break;
    default: break;
    }
    if (v->kl_SFval_bnum >= 0 && v->kl_SFval_bnum < NUM_BUFFERS)
        buffers[v->kl_SFval_bnum] = v->kl_SFval;
    report_control(b, uint16_t(b.kl_id));
    v->update();
}

// A group is a run of neighbouring radio buttons in control_list(), opened by one with bit 0 of
// kl_flags set, so kl_index must be the button's position in that list. If entries 4, 5 and 6 form
// a group opened by 4, a click on 6 walks back to 4, then counts 1, 2, 3 and stores 3.
void radio_clicked(KL_NSButton &b)
{
    const int self = b.kl_index;
    int start = self;
    if (!(b.kl_flags & 1)) {
        // Back to the button that opens the group, or to just behind the control that ends it.
        start = 0;
        for (int i = self - 1; i >= 0; --i) {
            KL_NSButton *r = radio_at(i);
            if (!r) {
                start = i + 1;
                break;
            }
            if (r->kl_flags & 1) {
                start = i;
                break;
            }
        }
    }
    int n = 1;
    // Runs over the whole group even after the clicked button is found, because the others must be
    // unchecked. The test i > start keeps the opening button's own flag from ending the loop at
    // once.
    for (int i = start;; ++i, ++n) {
        KL_NSButton *r = radio_at(i);
        if (!r || (i > start && (r->kl_flags & 1)))
            break;
        const bool on = r == &b;
        r->setChecked(on);
        if (on && r->kl_bnum >= 0 && r->kl_bnum < NUM_BUFFERS)
            buffers[r->kl_bnum] = n;
    }
    report_control(b, uint16_t(b.kl_id));
}

} // namespace

void ProcessButtons(KL_NSButton &b)
{
    // The spin bit is tested before 0x8000, so it wins if both are set. A handler that is not
    // registered makes the click a no-op, and the kl_type cases below are never reached for these
    // buttons.
    if (b.kl_channel != 0) {
        if (b.kl_channel & 0x4000) {
            spin_step(b);
        } else if (b.kl_channel & 0x8000) {
            if (auto h = control_panel_handlers().HandleOnlineUI_BU)
                h(b);
        } else if (auto h = control_panel_handlers().HandleChannelUI_BU) {
            h(b);
        }
        return;
    }
    switch (b.kl_type) {
    case 1:
        if (b.kl_bnum >= 0 && b.kl_bnum < NUM_BUFFERS)
            buffers[b.kl_bnum] = b.isChecked() ? 1 : 0;
        report_control(b, uint16_t(b.kl_id));
        break;
    case 2: radio_clicked(b); break;
    case 0: report_control(b, uint16_t(b.kl_id)); break;
    default:
        // A button made with further type bits changes its state and reports nothing.
        break;
    }
}

// Segments count from 1 for the script; with none selected selectedSegment() is -1 and the
// variable becomes 0.
void segmentSet(KL__NSSegmentedControl &s)
{
    // A segmented control made with variable 0 has none to write.
    if (double *v = numeric_variable(s.kl_bnum))
        *v = s.selectedSegment() + 1;
    glob_result = uint16_t(s.kl_id);
}

void sliderDidMove(KL_NSSlider &s)
{
    if (double *v = numeric_variable(s.kl_bnum))
        *v = s.value();
    glob_result = uint16_t(s.kl_id);
}

// Red, green and blue go into consecutive elements: kl_bnum 4 fills buffers[4] to buffers[6].
// Unless all three fit, none is written, but the id is still reported.
void changeColor(KL_NSColorWell &w, const QColor &c)
{
    w.setColour(c);
    // Three variables from bnum on; a well made with variable 0 has none.
    if (w.kl_bnum >= 0 && w.kl_bnum + 3 <= NUM_BUFFERS) {
        buffers[w.kl_bnum] = c.redF();
        buffers[w.kl_bnum + 1] = c.greenF();
        buffers[w.kl_bnum + 2] = c.blueF();
    }
    glob_result = uint16_t(w.kl_id);
}

void open_colour_panel(KL_NSColorWell &w)
{
    // One shared colour panel, as the system has; it follows the well last clicked.
    static QPointer<QColorDialog> panel;
    // Guarded pointer: it turns null when the well is destroyed, so a panel still open then
    // changes nothing.
    static QPointer<KL_NSColorWell> target;
    if (!panel) {
        panel = new QColorDialog;
        // Closing deletes the dialog, which clears the static pointer; the next click builds and
        // connects a new one.
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setOption(QColorDialog::NoButtons);
        QObject::connect(panel, &QColorDialog::currentColorChanged, panel, [](const QColor &c) {
            if (target)
                changeColor(*target, c);
        });
    }
    target = &w;
    {
        // Without the blocker, loading the well's present colour would emit currentColorChanged
        // and report a choice nobody made.
        const QSignalBlocker quiet(panel);
        panel->setCurrentColor(w.colour);
    }
    panel->show();
    panel->raise();
}

void ProcessPopUpButtons(KL_NSPopUpButton &p)
{
    if (p.kl_channel != 0) {
        if (p.kl_channel & 0x8000) {
            if (auto h = control_panel_handlers().HandleOnlineUI_PU)
                h(p);
        } else if (auto h = control_panel_handlers().HandleChannelUI_PU) {
            h(p);
        }
        return;
    }
    // An empty list has index -1, which stores 0 and ends at the range check below, before any
    // string is written.
    const int i = p.currentIndex();
    if (p.kl_bnum >= 0 && p.kl_bnum < NUM_BUFFERS)
        buffers[p.kl_bnum] = i + 1;
    // A choice made while no control wait asks (the list opened as the page went) is kept for the next.
    report_control(p, p.kl_id == 0 ? 9999 : uint16_t(p.kl_id));
    // 1-based string variable that also receives the chosen entry's name; outside 1 to
    // NUM_SBUFFERS no name is stored.
    const int sv = p.kl_pustart;
    if (sv < 1 || sv > NUM_SBUFFERS || i < 0)
        return;
    const ControlListSources &src = control_list_sources();
    auto list = [](QStringList (*f)()) { return f ? f() : QStringList(); };
    // The negative codes select the source that is asked again for its names. It may have shrunk
    // since the list was filled, hence the size check in each case; a failed check leaves the
    // string as it was.
    switch (p.kl_puanz) {
    case -1: {
        const QStringList names = list(src.onlineChannels);
        if (i < names.size() && !names.at(i).isNull())
            sbuffers[sv - 1] = QString::asprintf("%6s", names.at(i).toUtf8().constData());
        break;
    }
    case -2: {
        const QStringList ports = list(src.serialPorts);
        if (i < ports.size()) {
            const QString &n = ports.at(i);
            // Strips the device prefix: "\\.\COM3" loses 4 characters and gives "COM3",
            // "/dev/cu.modem" loses 8 and gives "modem".
            sbuffers[sv - 1] = n.startsWith(QLatin1Char('\\')) ? n.mid(4) : n.mid(8);
        }
        break;
    }
    case -3: {
        const QStringList names = list(src.recordingChannels);
        if (i < names.size() && !names.at(i).isNull())
            sbuffers[sv - 1] = QString::asprintf("%6s", names.at(i).toUtf8().constData());
        break;
    }
    case -6: {
        const QStringList d = list(src.videoCaptureDevices);
        if (i < d.size())
            sbuffers[sv - 1] = d.at(i);
        break;
    }
    case -7: {
        const QStringList d = list(src.audioCaptureDevices);
        if (i < d.size())
            sbuffers[sv - 1] = d.at(i);
        break;
    }
    default: break;
    }
}

void valueViewSet(KL_NSView &v, double x)
{
    // A view without width would make the division below meaningless. At x = 50 of 200 with
    // kl_SFmax 10, the value is 2.5.
    const int w = v.width();
    if (w <= 0)
        return;
    v.kl_SFval = x / w * v.kl_SFmax;
    if (v.kl_SFval_bnum >= 0 && v.kl_SFval_bnum < NUM_BUFFERS)
        buffers[v.kl_SFval_bnum] = v.kl_SFval;
    glob_result = uint16_t(v.kl_id);
    if (v.isValueControl())
        v.update();
}

// ---- Script tables ----

ScriptTableModel::ScriptTableModel(KL_NSView &o, int dataColumns) : owner(o), columns(dataColumns) {}

int ScriptTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Zero means "as many rows as the sheet has"; a negative setting yields an empty table.
    return tab_num_rows != 0 ? std::max<int>(tab_num_rows, 0) : xls_getrows();
}

int ScriptTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns + 1;
}

// k is the zero-based sheet column. With tab_bufn set, bit 0x1000 of element k in that array
// decides; otherwise bit k of tab_strbits does, so 5 marks columns 0 and 2. The limit of 32 keeps
// the shift within the word.
bool ScriptTableModel::isTextColumn(int k)
{
    if (tab_bufn != 0) {
        const ABUFF &a = abuffers[tab_bufn - 1];
        return k >= 0 && uint32_t(k) < a.SIZE && a.ADRESS && (trunc32(a.ADRESS[k]) & 0x1000);
    }
    return k >= 0 && k < 32 && (tab_strbits >> k) & 1;
}

QString ScriptTableModel::cellText(int row, int column)
{
    if (column == 0)
        return QString::asprintf("%d", row + 1);
    const int k = column - 1;
    if (!sheet)
        return safe_format_double(QStringLiteral("%5.1f"), 0.0);
    const std::optional<QByteArray> narrow = xls_get(row, k);
    const std::optional<QString> wide = narrow ? std::nullopt : xls_wget(row, k);
    const double d = xls_dget(row, k);
    if (!narrow && !wide)
        return safe_format_double(QStringLiteral("%5.1f"), d);
    const QString t = get_xls(I_XLSS_A, row, k);
    if (isTextColumn(k) || !t.isEmpty())
        return t;
    return safe_format_double(QStringLiteral("%5.1f"), d);
}

// Display and edit roles share one text, so an editor opens on what the cell shows.
QVariant ScriptTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return cellText(index.row(), index.column());
}

QVariant ScriptTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return section == 0 ? QStringLiteral("line") : QString::asprintf("col %d", section);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags ScriptTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() > 0)
        f |= Qt::ItemIsEditable;
    return f;
}

bool ScriptTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() == 0)
        return false;
    const int r = index.row(), n = index.column();
    xls_set(r, n - 1, value.toString().toUtf8());
    glob_result = uint16_t(owner.kl_id);
    // Row and column are packed into one negative number, both 1-based: row index 2, column 4
    // gives -(3 * 65536 + 4) = -196612. The sign tells an edit from a row selection, which
    // tableRowSelected stores as a positive row in the same variable. The conversion to double
    // avoids integer overflow from row index 32767 on.
    if (double *v = numeric_variable(owner.kl_bnum))
        *v = -((double(r) + 1) * 65536 + n);
    emit dataChanged(index, index);
    return true;
}

// Nothing is cached here, so an empty reset is enough: attached views ask again for row count and
// cells, which also picks up changed tab_ settings.
void ScriptTableModel::reload()
{
    beginResetModel();
    endResetModel();
}

void tableRowSelected(KL_NSView &owner, int row)
{
    glob_result = uint16_t(owner.kl_id);
    if (double *v = numeric_variable(owner.kl_bnum))
        *v = row + 1;
}
