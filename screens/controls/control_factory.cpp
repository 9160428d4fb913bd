// The control factory: one operation makes every kind of script control from the bits of its type, sets
// its initial state from the script variables, and appends it to the control list.
#include "screens/controls/control_actions.h"
#include "screens/controls/control_classes.h"
#include "screens/controls/controls.h"

#include "screens/PlainGraph.h"
#include "screens/ScreenWindow.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/safe_format.h"
#include "platform/Platform.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QTableView>

#include <cmath>

namespace {

// The variable bnum (1..1000) of the numeric variables, or none.
double *numeric_variable(int bnum)
{
    // Variables count from 1: variable 1 is buffers[0], while 0 and numbers past NUM_BUFFERS give
    // null. The makers test the result before they read through it.
    return bnum >= 1 && bnum <= NUM_BUFFERS ? &buffers[bnum - 1] : nullptr;
}

// An fsize of 0 keeps the size of the view's own font; any other value is a height in pixels, not
// points.
QFont control_font(const PlainGraph &view, uint16_t fsize)
{
    QFont f(view.font);
    if (fsize > 0)
        f.setPixelSize(fsize);
    return f;
}

// A QLineEdit draws Text on Base and a QLabel draws WindowText on Window, so both pairs are set
// and one helper serves both. Without autoFillBackground a label would leave its Window colour
// unpainted.
void set_colours(QWidget &w, const QColor &fg, const QColor &bg)
{
    QPalette pal = w.palette();
    pal.setColor(QPalette::Text, fg);
    pal.setColor(QPalette::WindowText, fg);
    pal.setColor(QPalette::Base, bg);
    pal.setColor(QPalette::Window, bg);
    w.setPalette(pal);
    w.setAutoFillBackground(true);
}

// The entry appended, the view's newest reference set; last_ctrl_bnum only for the kinds that keep it.
void append(PlainGraph &view, QWidget *w, ControlTag tag, int16_t bnum, bool keepsBnum)
{
    // Without a window w is null, but the entry is appended all the same, so references count
    // alike with and without a screen; SetContolOptions leaves such an entry alone.
    if (w) {
        w->show();
        w->update();
    }
    control_list().append({w, tag});
    // The reference is 1-based: the first control gets 1, and SetContolOptions reads entry ref -
    // 1.
    view.control_ref = uint16_t(control_list().size());
    // make_button compares last_ctrl_bnum with its own variable to tell whether a radio group goes
    // on. Pop-ups, colour wells and tables pass false, so they can stand between two radio buttons
    // without splitting the group.
    if (keepsBnum)
        view.last_ctrl_bnum = bnum;
}

void run_loop_hook(PlainGraph &view)
{
    if (view.tcle)
        view.tcle->w32rloop();
    else
        platform::current().runLoopSlice();
}

// A serial port's name as the lists show it: without the device prefix of 4 characters ("\\.\") or 8
// ("/dev/tty" and the like).
QString port_display_name(const QString &name)
{
    // "\\.\COM12" becomes "COM12" and "/dev/ttyS0" becomes "S0". A name no longer than its prefix
    // gives an empty string.
    return name.startsWith(QLatin1Char('\\')) ? name.mid(4) : name.mid(8);
}

// The sources are plain function pointers that may be unset; an unset one counts as a list with
// nothing in it.
QStringList from(QStringList (*source)())
{
    return source ? source() : QStringList();
}

// The items of a special list (puanz -1 .. -7) and their count (which may differ from the items: a
// not-found item counts 0, names not set count all the same).
struct SpecialList {
    // items is what the pop-up shows, count is what its variable is limited to. Because they can
    // differ, make_popup checks an index against both.
    QStringList items;
    int count = 0;
};

// numstart is taken by reference because list -5 advances it; the caller passes a copy and reads
// the end value back from it.
SpecialList special_list(int16_t puanz, int16_t numanz, double &numstart, double numinc)
{
    SpecialList l;
    const ControlListSources &src = control_list_sources();
    switch (puanz) {
    case -1: {
        const QStringList names = from(src.onlineChannels);
        // Only null names are left out, and the count below still includes them: "Fp1", a null
        // name and "Cz" give two items and a count of 3.
        for (const QString &n : names)
            if (!n.isNull())
                l.items << n.left(6);
        l.count = int(names.size());
        break;
    }
    case -2: {
        const QStringList ports = from(src.serialPorts);
        for (const QString &p : ports)
            l.items << port_display_name(p);
        // The placeholder is an item but not a port: count stays 0, so make_popup computes an
        // index below 0 from whatever the variable holds and leaves nothing selected.
        if (ports.isEmpty())
            l.items << QStringLiteral("no serial port found!");
        l.count = int(ports.size());
        break;
    }
    case -3: {
        // Names that are not set stay in this list as blank items, so an item's place is the
        // channel's place, which the preselection by pustart in make_popup relies on.
        const QStringList names = from(src.recordingChannels);
        for (const QString &n : names)
            l.items << n.left(6);
        l.count = int(names.size());
        break;
    }
    // The variable holds the place in this list, not the speed: 2 selects "19200".
    case -4:
        l.items = {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
                   QStringLiteral("115200"), QStringLiteral("230400")};
        l.count = 6;
        break;
    // With numanz 3, numstart 10 and numinc 5 the items stand for 10, 15 and 20, and numstart is
    // left at 25, one step past the last item.
    case -5:
        for (int i = 0; i < numanz; ++i) {
            l.items << safe_format_double(QStringLiteral("%3.0f"), numstart);
            numstart += numinc;
        }
        l.count = std::max<int>(numanz, 0);
        break;
    case -6: {
        const QStringList d = from(src.videoCaptureDevices);
        l.items = d.isEmpty() ? QStringList{QStringLiteral("no video capture device found!")} : d;
        // The size is that of d, not of items, so that the placeholder line is not counted as a
        // device.
        l.count = int(d.size());
        break;
    }
    case -7: {
        const QStringList d = from(src.audioCaptureDevices);
        l.items = d.isEmpty() ? QStringList{QStringLiteral("no audio capture device found!")} : d;
        l.count = int(d.size());
        break;
    }
    default: break;
    }
    return l;
}

void make_button(PlainGraph &view, QWidget *parent, const QString &str, const QRect &frame, const QFont &font,
                 uint16_t fgcol, uint16_t bgcol, int16_t bnum, int16_t value, int16_t type, uint16_t keyc,
                 int16_t channel)
{
    // With no parent only the widget is missing: the radio numbering below and the list entry at
    // the end are still carried out.
    auto *b = parent ? new KL_NSButton(parent) : nullptr;
    int16_t btype = 7, flags = 0;
    bool state = false;
    if ((type & 3) == 1) {
        btype = 3;
        if (const double *v = numeric_variable(bnum))
            state = trunc32(*v) != 0;
    } else if ((type & 3) == 2) {
        btype = 4;
        // A radio button whose variable differs from that of the last control that recorded one
        // opens a new group: numbering restarts at 0 and bit 0 of its flags marks it as the first.
        if (bnum != view.last_ctrl_bnum) {
            view.radio_index = 0;
            flags = 1;
        }
        // The variable holds the 1-based place of the chosen button. With 2 in it, the first
        // button compares 1 with 0 and stays off, the second compares 1 with 1 and is on. The
        // comparison is exact, so 1.5 switches none on.
        if (const double *v = numeric_variable(bnum))
            state = *v - 1 == view.radio_index;
        ++view.radio_index;
    }
    if (b) {
        set_control_frame(view, *b, frame);
        // A leading "_" makes the rest of the title a picture path. The picture is stretched to
        // the frame without keeping its proportions. If it cannot be loaded, the button has
        // neither picture nor title.
        if (str.startsWith(QLatin1Char('_'))) {
            const QString path = view.tcle ? view.tcle->ConstructPath(str.mid(1)) : str.mid(1);
            const QImage img(path);
            if (!img.isNull()) {
                b->setIcon(QIcon(QPixmap::fromImage(img.scaled(frame.size()))));
                b->setIconSize(frame.size());
                b->imageOnly = true;
                b->kl_image_flag = 1;
            }
        } else {
            // The colour index is kept beside the colour itself because COPT 0 looks the colour up
            // again from it when it sets a new title.
            b->kl_txtcol = int16_t(fgcol);
            b->setText(str);
            b->titleColour = view.GetCol(int16_t(fgcol));
            // A panel's buttons (a panel code, not a spin arrow) show its frame colour on its background.
            if (channel != 0 && !(channel & 0x4000))
                b->faceColour = view.GetCol(int16_t(bgcol));
        }
        b->setFont(font);
        b->kl_btype = btype;
        // This has to come before setChecked below, which does nothing on a button that is not
        // checkable.
        b->setCheckable(btype != 7);
        b->keyEquivalent = keyc;
        b->titleOverlaps = btype != 7 && str == QLatin1String(" ");
        b->kl_channel = channel;
        b->kl_id = value;
        b->kl_type = type;
        // Buttons, pop-ups and colour wells store the variable 0-based, so variable 5 is kept as
        // 4; text fields, value views, segments, sliders and tables keep 5.
        b->kl_bnum = bnum != 0 ? int16_t(bnum - 1) : 0;
        b->kl_flags = flags;
        // Taken before the entry is appended, so this is the control's own 0-based place, one less
        // than its reference.
        b->kl_index = int16_t(control_list().size());
        b->setChecked(state);
        // setChecked does not emit clicked, so the initial state runs no action. The click() calls
        // made for key equivalents and for a button removed while held down do arrive here.
        QObject::connect(b, &QAbstractButton::clicked, b, [b] { ProcessButtons(*b); });
    }
    append(view, b, ControlTag::Button, bnum, true);
}

void make_text_field(PlainGraph &view, QWidget *parent, const QString &str, const QRect &frame, const QFont &font,
                     const QColor &fg, const QColor &bg, int16_t bnum, int16_t value, int16_t type, int16_t pustart,
                     int16_t puanz)
{
    QRect field = frame;
    const bool readOnly = type & 0x20;
    // Only an editable field gets a separate label; a read-only one shows str as its own text
    // further down.
    if (!str.isEmpty() && !readOnly) {
        QRect label;
        // Bit 0x04 puts the label on top: in a frame 200 by 50 with puanz 20 the label is 18 high
        // and the field starts 20 lower with height 30. Otherwise the label stands on the left:
        // with pustart 80 it is 80 wide and the field gets the remaining 120.
        if (type & 0x04) {
            label = QRect(frame.x(), frame.y(), frame.width(), puanz - 2);
            field = QRect(frame.x(), frame.y() + puanz, frame.width(), frame.height() - puanz);
        } else {
            label = QRect(frame.x(), frame.y(), pustart, frame.height());
            field = QRect(frame.x() + pustart, frame.y(), frame.width() - pustart, frame.height());
        }
        QLabel *l = nullptr;
        if (parent) {
            l = new QLabel(str, parent);
            l->setFrameShape(QFrame::Box);
            l->setFont(font);
            set_colours(*l, Qt::black, bg);
            set_control_frame(view, *l, label);
        }
        // The label is a list entry of its own, before the field. A labelled field therefore uses
        // two references: control_ref ends on the field, and the label is the one before it.
        append(view, l, ControlTag::NSView, bnum, true);
    }
    KL_NSTextField *f = nullptr;
    if (parent) {
        f = new KL_NSTextField(parent);
        set_control_frame(view, *f, field);
        // A read-only field takes no focus and ignores the string variable; an editable one starts
        // with the variable's text, provided bnum is within NUM_SBUFFERS, a limit separate from
        // the one DefineControl checks.
        if (readOnly) {
            f->setReadOnly(true);
            f->setFocusPolicy(Qt::NoFocus);
            f->setText(str);
        } else if (bnum >= 1 && bnum <= NUM_SBUFFERS) {
            f->setText(sbuffers[bnum - 1]);
        }
        f->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        f->setFont(font);
        set_colours(*f, fg, bg);
        f->kl_id = value;
        f->kl_type = type;
        f->kl_bnum = bnum;
        f->kl_txtsize = puanz;
    }
    // The TField tag keeps the field out of DrawControls, which updates the widgets of the other
    // tags only.
    append(view, f, ControlTag::TField, bnum, true);
}

void make_value_view(PlainGraph &view, QWidget *parent, const QRect &frame, uint16_t fgcol, uint16_t bgcol,
                     int16_t bnum, int16_t value, int16_t type, int16_t numanz, double numstart, double numinc,
                     int16_t channel)
{
    KL_NSView *v = parent ? new KL_NSView(parent) : nullptr;
    // A positive channel without bit 0x4000 is a panel code; the 0x4002 of a spin control's value
    // view is not.
    const bool panel = channel > 0 && !(channel & 0x4000);
    if (v) {
        set_control_frame(view, *v, frame);
        v->kl_id = value;
        v->kl_type = type;
        v->kl_bnum = bnum;
        v->kl_channel = channel;
        v->kl_index = int16_t(control_list().size());
        v->pg = &view;
        // The general parameters get their own meaning here: numstart is the maximum, numinc the
        // step and numanz the frame colour, while the minimum is fixed at 0.
        v->kl_SFmax = numstart;
        v->kl_SFinc = numinc;
        v->kl_SFmin = 0;
        v->kl_fgcol = int16_t(fgcol);
        v->kl_bgcol = int16_t(bgcol);
        v->kl_frcol = numanz;
        // kl_SFval_bnum is 0-based because COPT 11 indexes buffers with it directly: variable 5 is
        // stored as 4 here but as 5 in kl_bnum. A view made with variable 0 starts from
        // buffers[0].
        if (bnum >= 1 && bnum <= NUM_BUFFERS) {
            v->kl_SFval = buffers[bnum - 1];
            v->kl_SFval_bnum = int16_t(bnum - 1);
        } else {
            v->kl_SFval = buffers[0];
            v->kl_SFval_bnum = 0;
        }
    }
    // The tag matters at teardown: remove_widget deletes a view's kl_chncurs only for an entry
    // tagged Cursor.
    append(view, v, panel ? ControlTag::Cursor : ControlTag::NSView, bnum, true);
    // The handler runs after append, so it receives a view that is already placed, shown and on
    // the list.
    if (v && panel)
        if (auto make = control_panel_handlers().makeCursor)
            make(*v);
}

void make_segmented(PlainGraph &view, QWidget *parent, const QString &str, const QRect &frame, const QFont &font,
                    int16_t bnum, int16_t value, int16_t type)
{
    KL__NSSegmentedControl *s = nullptr;
    if (parent) {
        // split returns at least one part even for an empty string, so n is never 0 in the
        // division below.
        const QStringList labels = str.split(QLatin1Char(':'));
        const int n = int(labels.size());
        // Three labels in a frame 304 wide get (304 - 1 - 3) / 3 = 100 each.
        const int w = (frame.width() - 1 - n) / n;
        s = new KL__NSSegmentedControl(parent, labels, w);
        set_control_frame(view, *s, frame);
        s->setSegmentFont(font);
        s->kl_id = value;
        s->kl_type = type;
        s->kl_bnum = bnum;
        s->kl_index = int16_t(control_list().size());
        // A control made with variable 0 has no variable to show (nor, later, to write).
        if (const double *v = numeric_variable(bnum))
            if (*v > 0 && *v <= n)
                s->setSelectedSegment(trunc32(*v - 1));
        QObject::connect(s, &KL__NSSegmentedControl::segmentClicked, s, [s] { segmentSet(*s); });
    }
    append(view, s, ControlTag::NSView, bnum, true);
}

void make_slider(PlainGraph &view, QWidget *parent, const QRect &frame, int16_t bnum, int16_t value, int16_t type,
                 int16_t pustart, int16_t puanz)
{
    KL_NSSlider *s = nullptr;
    if (parent) {
        s = new KL_NSSlider(parent);
        // A frame taller than it is wide makes the slider vertical; a square one keeps the
        // orientation it was constructed with.
        if (frame.height() > frame.width())
            s->setOrientation(Qt::Vertical);
        set_control_frame(view, *s, frame);
        s->pg = &view;
        s->kl_id = value;
        s->kl_type = type;
        s->kl_bnum = bnum;
        s->kl_index = int16_t(control_list().size());
        // puanz is the lower end and pustart the upper, which is raised to puanz when it lies
        // below it. The range must be set before the value, since setValue clamps to the range in
        // force.
        s->setRange(puanz, std::max(puanz, pustart));
        s->setTickPosition(QSlider::TicksAbove);
        // The ticks are half a range apart: for 0 to 100 the interval is 50. The minimum of 1
        // covers a range too small to halve.
        s->setTickInterval(std::max(1, (pustart - puanz) / 2));
        if (const double *v = numeric_variable(bnum))
            s->setValue(trunc32(*v));
        // Connected only after setValue, which emits valueChanged; otherwise creating the slider
        // would already run sliderDidMove. COPT 5 and 15 block signals for the same reason.
        QObject::connect(s, &QSlider::valueChanged, s, [s] { sliderDidMove(*s); });
    }
    append(view, s, ControlTag::NSView, bnum, true);
}

void make_popup(PlainGraph &view, QWidget *parent, const QString &str, const QRect &frame, const QFont &font,
                const QColor &bg, int16_t bnum, int16_t value, int16_t type, int16_t pustart, int16_t puanz,
                int16_t numanz, double numstart, double numinc, int16_t channel)
{
    // The frame is what goes on the control list, and the pop-up is its child, deleted with it.
    // Code that needs the pop-up reaches it through pbutton, as popup_of does.
    KL_NSImageView *outer = nullptr;
    KL_NSPopUpButton *p = nullptr;
    const int xs = frame.width(), ys = frame.height();
    if (parent) {
        outer = new KL_NSImageView(parent);
        set_control_frame(view, *outer, frame);
        p = new KL_NSPopUpButton(outer);
        outer->pbutton = p;
        p->gview = outer;
        // A titled pop-up shares the frame with its label: at 200 by 24 the label is 96 wide from
        // x 2 and the pop-up 98 wide from x 100, both 20 high.
        if (!str.isEmpty()) {
            outer->setFrameStyle(QFrame::Panel | QFrame::Raised);
            p->setGeometry(xs / 2, 2, xs / 2 - 2, ys - 4);
            auto *l = new QLabel(str, outer);
            l->setGeometry(2, 2, xs / 2 - 4, ys - 4);
            l->setFont(font);
            set_colours(*l, Qt::black, bg);
            l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            outer->text = l;
            p->text = l;
        } else {
            outer->setFrameStyle(QFrame::Box | QFrame::Sunken);
            p->setGeometry(1, 1, xs - 2, ys - 2);
        }
        p->setFont(font);
        p->kl_puanz = puanz;
        p->kl_pustart = pustart;
    }
    QStringList items;
    int16_t count = puanz, start = pustart;
    int preselect = -1;
    if (puanz > 0) {
        // Text items pustart .. pustart + puanz - 1; items beyond the table are not there to show.
        for (int i = 0; i < puanz; ++i) {
            // Text items count from 1: pustart 10 with puanz 3 shows dtext[9] to dtext[11].
            // Numbers outside the table are skipped, so there can be fewer items than count says.
            const int n = pustart + i;
            if (n >= 1 && n <= NUM_DTEXT)
                items << dtext[n - 1].text;
        }
    } else if (puanz >= -7 && puanz <= -1) {
        double last = numstart;
        const SpecialList l = special_list(puanz, numanz, last, numinc);
        items = l.items;
        count = int16_t(l.count);
        // Only list -5 has a start worth keeping, and it is the value after the last step, not the
        // first item's.
        start = puanz == -5 ? trunc16(last) : 0;
        if (puanz == -3)
            preselect = pustart - 1;
    } else {
        count = 0;
    }
    if (p) {
        p->addItems(items);
        // This choice from pustart comes first, and the variable's choice below can replace it.
        if (preselect >= 0 && preselect < p->count())
            p->setCurrentIndex(preselect);
        p->kl_channel = channel;
        p->kl_num = count;
        p->kl_bnum = bnum != 0 ? int16_t(bnum - 1) : 0;
        p->kl_start = start;
        p->kl_type = type;
        p->kl_id = value;
        // The variable's item is chosen: 0 (or less) chooses none, and the pop-up shows no item until the
        // subject picks one, never its first as though it had been picked.
        if (const double *v = numeric_variable(bnum)) {
            // A value beyond the list is cut to its end: 9 with a count of 5 gives index 4. A
            // value of 0 gives -1.
            const int i = std::min<int>(count, trunc32(*v)) - 1;
            if (i < 0)
                p->setCurrentIndex(-1);
            else if (i < p->count())
                p->setCurrentIndex(i);
        }
        // activated is emitted when the user picks an item and not by setCurrentIndex, so neither
        // the choice made above nor COPT 16 runs the action.
        QObject::connect(p, &QComboBox::activated, p, [p] { ProcessPopUpButtons(*p); });
    }
    append(view, outer, ControlTag::NSView, bnum, false);
}

void make_colour_well(PlainGraph &view, QWidget *parent, const QRect &frame, int16_t bnum, int16_t value,
                      int16_t type)
{
    KL_NSColorWell *w = nullptr;
    if (parent) {
        w = new KL_NSColorWell(parent);
        set_control_frame(view, *w, frame);
        w->kl_id = value;
        // COPT 17 compares this stored type with 0x800 exactly, so a well created with further
        // bits set does not respond to it.
        w->kl_type = type;
        w->kl_bnum = int16_t(bnum - 1);
        w->kl_index = int16_t(control_list().size());
        QObject::connect(w, &QAbstractButton::clicked, w, [w] { open_colour_panel(*w); });
    }
    append(view, w, ControlTag::Button, bnum, false);
}

void make_table(PlainGraph &view, QWidget *parent, const QRect &frame, int16_t bnum, int16_t value, int16_t type,
                int16_t pustart, int16_t puanz, int16_t numanz, double numstart)
{
    // These tab_ values are shared rather than kept per table, so each new table overwrites them.
    // They are set before the model is constructed, and also when there is no window.
    tab_num_rows = numanz;
    // The sign of numstart chooses its meaning: -5 sets tab_strbits to 5 and uses no array, while
    // 3 names array 3. An array number out of range falls back to 1.
    if (numstart < 0) {
        tab_strbits = trunc_u32(-numstart);
        tab_bufn = 0;
    } else {
        tab_strbits = 0;
        int n = trunc32(numstart);
        if (n < 1 || n > NUM_ABUFFERS)
            n = 1;
        tab_bufn = uint16_t(n);
        // The width loop below reads one array element per column, so an array with SIZE less than
        // puanz is not used and the columns get the default width. A negative puanz is raised to 0
        // first, since as uint32_t it would be huge.
        if (abuffers[n - 1].SIZE < uint32_t(std::max<int>(puanz, 0)))
            tab_bufn = 0;
    }
    KL_NSView *v = nullptr;
    if (parent) {
        v = new KL_NSView(parent);
        set_control_frame(view, *v, frame);
        v->kl_id = value;
        v->kl_type = type;
        v->kl_bnum = bnum;
        v->pg = &view;
        // Columns beyond the sheet's 256 cannot hold data; a table without data columns has the line
        // numbers alone.
        const int columns = std::clamp<int>(puanz, 0, 256);
        auto *t = new QTableView(v);
        t->setGeometry(0, 0, frame.width(), frame.height());
        t->setFrameShape(QFrame::Box);
        auto *model = new ScriptTableModel(*v, columns);
        model->setParent(t);
        // The model has to be set before the column widths, which need existing columns, and
        // before the connection to selectionModel(), which setModel replaces.
        t->setModel(model);
        t->verticalHeader()->hide();
        // The hidden vertical header still decides the row height. Its minimum is lowered first
        // because the default size is held to the minimum, which would stop low rows.
        if (pustart > 0) {
            t->verticalHeader()->setMinimumSectionSize(1);
            t->verticalHeader()->setDefaultSectionSize(pustart);
        }
        t->horizontalHeader()->setFixedHeight(17);
        t->horizontalHeader()->setStyleSheet(
            QStringLiteral("QHeaderView::section { background-color: green; color: red; border: 1px solid black; "
                           "font-size: 12pt; }"));
        t->setGridStyle(Qt::SolidLine);
        t->setStyleSheet(QStringLiteral("QTableView { gridline-color: lightgray; }"));
        t->setAlternatingRowColors(true);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
        t->setColumnWidth(0, 28);
        // Column 0 holds the line numbers and the rest is divided among the data columns: a frame
        // 330 wide with 5 columns gives (330 - 30) / 5 - 2 = 58.
        const int deflt = columns > 0 ? int((frame.width() - 30) / columns) - 2 : 0;
        // Data column c takes its width from array element c - 1, of which only the low 12 bits
        // count, so 4196 gives 100. The default can fall below 0 when many columns share a narrow
        // frame, and is then raised to 0.
        for (int c = 1; c <= columns; ++c) {
            int w = deflt;
            if (tab_bufn != 0)
                w = trunc32(abuffers[tab_bufn - 1].ADRESS[c - 1]) & 0xFFF;
            t->setColumnWidth(c, std::max(w, 0));
        }
        // A mouse press is reported here, even on the row that is already current, which
        // currentRowChanged would miss.
        QObject::connect(t, &QAbstractItemView::pressed, v, [v](const QModelIndex &i) { tableRowSelected(*v, i.row()); });
        QObject::connect(t->selectionModel(), &QItemSelectionModel::currentRowChanged, v,
                         [v](const QModelIndex &now, const QModelIndex &before) {
                             // With a mouse button down the pressed signal already reports the
                             // row, so this covers changes without the mouse, such as the arrow
                             // keys, and a click is not reported twice.
                             if (now.isValid() && now.row() != before.row() && !(QGuiApplication::mouseButtons()))
                                 tableRowSelected(*v, now.row());
                         });
        v->tv = t;
        v->sv = t;
    }
    append(view, v, ControlTag::NSView, bnum, false);
}

} // namespace

// Each call picks one maker from the type bits; a spin control calls back into this function for
// its three parts. The result is false on every path, so it tells a caller nothing about whether a
// control was made.
bool DefineControl(PlainGraph &view, const QString &str, int16_t xp, int16_t yp, int16_t xs, int16_t ys,
                   uint16_t fsize, uint16_t fgcol, uint16_t bgcol, int16_t bnum, int16_t value, int16_t type,
                   uint16_t keyc, int16_t pustart, int16_t puanz, int16_t numanz, double numstart, double numinc,
                   int16_t channel)
{
    const QColor fgc = view.GetCol(int16_t(fgcol)), bgc = view.GetCol(int16_t(bgcol));
    // A number out of range becomes variable 1, but 0 is let through and means a control without a
    // variable.
    if (bnum < 0 || bnum > NUM_BUFFERS)
        bnum = 1;
    view.Transform_Pos(xp, yp, xs, ys);
    const QFont font = control_font(view, fsize);
    const QRect frame(xp, yp, xs, ys);
    // When this is null the makers still append their entries and update the shared state, but
    // create no widgets.
    QWidget *parent = widgets_available() ? view.mywindow.data() : nullptr;
    if (parent)
        watch_control_window(parent);

    // The order of these tests decides between overlapping bits. The two lowest bits win over
    // everything else, so 0x201 is a check box; 0x230 is segmented because 0x20 is tested before
    // 0x10; and 0x200 with neither of them is a slider.
    if ((type & 3) == 1 || (type & 3) == 2) {
        make_button(view, parent, str, frame, font, fgcol, bgcol, bnum, value, type, keyc, channel);
    } else if ((type & 3) == 3) {
        make_text_field(view, parent, str, frame, font, fgc, bgc, bnum, value, type, pustart, puanz);
    } else if (type & 0x400) {
        make_value_view(view, parent, frame, fgcol, bgcol, bnum, value, type, numanz, numstart, numinc, channel);
    } else if ((type & 0x200) && (type & 0x20)) {
        make_segmented(view, parent, str, frame, font, bnum, value, type);
    } else if ((type & 0x200) && (type & 0x10)) {
        // A spin control: its value view between a "<" and a ">" button; it needs a variable to step.
        if (bnum < 1 || bnum > NUM_BUFFERS)
            return false;
        // With xp 10, xs 100 and ys 20 the value view covers x 30 to 90, "<" starts at 10 and ">"
        // at 90, each 20 wide. The view is made first so that both arrows can be linked to it.
        DefineControl(view, QString(), int16_t(xp + ys), yp, int16_t(xs - 2 * ys), ys, uint16_t(ys - 4), fgcol, bgcol,
                      bnum, value, 0x400, keyc, pustart, puanz, numanz, numstart, numinc, 0x4002);
        // Fetched now because the calls for the arrows append entries of their own, after which
        // last() is no longer the value view.
        const QPointer<QWidget> valueView = control_list().last().widget;
        DefineControl(view, QStringLiteral("<"), xp, yp, ys, ys, uint16_t(ys - 4), fgcol, bgcol, bnum, value, 0,
                      0xF702, 0, 0, 0, 0, 0, 0x4001);
        // The link lets COPT 10 and 11, given an arrow's reference, change the step and value held
        // by the view. Without widgets both casts give null and nothing is linked.
        if (auto *b = qobject_cast<KL_NSButton *>(control_list().last().widget.data()))
            b->nsv = qobject_cast<KL_NSView *>(valueView.data());
        DefineControl(view, QStringLiteral(">"), int16_t(xp + xs - ys), yp, ys, ys, uint16_t(ys - 4), fgcol, bgcol,
                      bnum, value, 0, 0xF703, 0, 0, 0, 0, 0, 0x4003);
        if (auto *b = qobject_cast<KL_NSButton *>(control_list().last().widget.data()))
            b->nsv = qobject_cast<KL_NSView *>(valueView.data());
        // The three inner calls have each run the loop already, so it is not run again. They add
        // three entries, and control_ref ends on the ">" button.
        return false;
    } else if (type & 0x200) {
        make_slider(view, parent, frame, bnum, value, type, pustart, puanz);
    } else if (type & 0x80) {
        make_popup(view, parent, str, frame, font, bgc, bnum, value, type, pustart, puanz, numanz, numstart, numinc,
                   channel);
    } else if (type & 0x40) {
        // No control of this kind is made.
    } else if (type & 0x800) {
        make_colour_well(view, parent, frame, bnum, value, type);
    } else if (type & 0x1000) {
        make_table(view, parent, frame, bnum, value, type, pustart, puanz, numanz, numstart);
    } else {
        // A type with none of the tested bits, such as the 0 given to the spin arrows, makes a
        // plain push button.
        make_button(view, parent, str, frame, font, fgcol, bgcol, bnum, value, type, keyc, channel);
    }
    run_loop_hook(view);
    return false;
}
