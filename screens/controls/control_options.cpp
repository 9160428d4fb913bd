// The control list, the options that change a control after its creation (COPT), the redraw and the
// teardown of all controls, and the window events the controls need.
#include "screens/controls/control_actions.h"
#include "screens/controls/control_classes.h"
#include "screens/controls/controls.h"

#include "screens/PlainGraph.h"
#include "screens/ScreenWindow.h"
#include "screens/gl/movie_module.h"
#include "screens/mouse_buttons.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/convert.h"
#include "engine/timebase.h"
#include "platform/Platform.h"
#include "platform/module.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTableView>

#include <cmath>
#include <utility>

uint16_t glob_result = 0;

QList<ControlEntry> &control_list()
{
    static QList<ControlEntry> list;
    return list;
}

ControlPanelHandlers &control_panel_handlers()
{
    static ControlPanelHandlers h;
    return h;
}

namespace {

// Reports kept for the next control waits, with the control that made each and what it was should it be
// made anew. A script that never waits for its controls keeps only the last few.
constexpr qsizetype MAX_KEPT_REPORTS = 64;
struct KeptReport {
    uint16_t id = 0;
    QPointer<QWidget> control;
    QString identity;
};
QList<KeptReport> &kept_reports()
{
    static QList<KeptReport> kept;
    return kept;
}
// Appends to a list that keeps only its newest items, at most `most`.
template <typename T>
void append_newest(QList<T> &list, T item, qsizetype most)
{
    if (list.size() >= most)
        list.removeFirst();
    list.append(std::move(item));
}
// Push buttons the script removed, where they stood in their window and when they went: a press made on
// one before it went, which reaches the program only afterwards (held back through a plain delay, then
// handled as the page is drawn anew with nothing where the button stood), is still that button's press.
constexpr qsizetype MAX_REMOVED_BUTTONS = 64;
struct RemovedButton {
    QPointer<QWidget> window;
    QRect frame;
    double goneUs = 0;
    uint16_t id = 0;
    QString identity;
};
QList<RemovedButton> &removed_buttons()
{
    static QList<RemovedButton> removed;
    return removed;
}

// The pop-up whose list was open when the script removed it (a page drawn anew after another control's
// report, the field whose editing the press on the pop-up ended), as its identity: the list opens again
// on the pop-up made anew where it stood.
QString &kept_open_list()
{
    static QString identity;
    return identity;
}

// The capture devices the media layer of Qt finds (none without a window system), through the movie
// module.
QStringList capture_devices(bool video)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    auto *media = module::get<movie_layer::PlayerModule>("movies");
    return media ? media->captureDevices(video) : QStringList();
}

QStringList video_inputs()
{
    return capture_devices(true);
}

QStringList audio_inputs()
{
    return capture_devices(false);
}

} // namespace

ControlListSources &control_list_sources()
{
    static ControlListSources s = [] {
        ControlListSources d;
        d.videoCaptureDevices = video_inputs;
        d.audioCaptureDevices = audio_inputs;
        return d;
    }();
    return s;
}

namespace {

// The height of the coordinates a control's parent uses, and how far the screen's drawing area (tscrnys
// high) lies below its top: a window as high as the area puts script y = 0 at its top edge.
int area_top(const PlainGraph &view, const QWidget &w)
{
    const QWidget *p = w.parentWidget();
    return p ? p->height() - view.tscrnys : 0;
}

void run_loop_hook(PlainGraph &view)
{
    if (view.tcle)
        view.tcle->w32rloop();
    else
        platform::current().runLoopSlice();
}

double number(const QString &s)
{
    bool ok = false;
    const double v = s.trimmed().toDouble(&ok);
    return ok ? v : 0;
}

KL_NSPopUpButton *popup_of(QWidget *w);
QString control_identity(const QWidget *w);

// Removes a control from its screen (with the label of a pop-up entry). A button held down by a press
// goes with that press as its tap (the script draws its page anew under the finger): the report is kept
// for the button made anew where it stood, and the release finds nothing to click. A pop-up whose list
// a press opened keeps that press the same way: the list opens again on the pop-up made anew.
void remove_widget(QWidget *w, ControlTag tag)
{
    if (!w)
        return;
    if (auto *b = qobject_cast<KL_NSButton *>(w); b && b->isDown() && b->isEnabled())
        b->click();
    else if (b && b->kl_btype == 7 && b->kl_type == 0 && b->kl_channel == 0 && b->isEnabled() && b->isVisible()) {
        append_newest(removed_buttons(),
                      RemovedButton{b->window(), QRect(b->mapTo(b->window(), QPoint(0, 0)), b->size()),
                                    platform::clockUs(), uint16_t(b->kl_id), control_identity(b)},
                      MAX_REMOVED_BUTTONS);
    }
    if (KL_NSPopUpButton *p = popup_of(w); p && p->view() && p->view()->isVisible())
        kept_open_list() = control_identity(p);
    // A field removed with its page ends its editing there: its variable has the text, but no later
    // control wait takes the end of a page that is gone for the participant's answer.
    if (auto *f = qobject_cast<KL_NSTextField *>(w))
        f->endEditing(false);
    if (tag == ControlTag::Cursor)
        if (auto *v = qobject_cast<KL_NSView *>(w); v && v->kl_chncurs)
            delete v->kl_chncurs.data();
    w->hide();
    delete w;
}

void set_enabled(QWidget *w, ControlTag tag, bool on)
{
    if (tag == ControlTag::NSView) {
        // Every direct child that can be disabled (the pop-up in its frame, a table), and the view itself.
        for (QObject *c : w->children())
            if (auto *cw = qobject_cast<QWidget *>(c))
                cw->setEnabled(on);
        w->setEnabled(on);
        return;
    }
    w->setEnabled(on);
    if (auto *b = qobject_cast<KL_NSButton *>(w); b && b->kl_type == 0) {
        b->bordered = on;
        b->update();
    }
}

KL_NSPopUpButton *popup_of(QWidget *w)
{
    if (auto *f = qobject_cast<KL_NSImageView *>(w))
        return f->pbutton;
    return nullptr;
}

bool listed(QWidget *w)
{
    for (const ControlEntry &e : control_list())
        if (e.widget == w)
            return true;
    return false;
}

// Whether a press on the widget is a control's: the control (or a part of it, the list a pop-up opens
// among them) takes it and reports for itself, so the control wait leaves it alone.
bool belongs_to_control(QWidget *w)
{
    for (QWidget *p = w; p; p = p->isWindow() ? nullptr : p->parentWidget()) {
        // The frame around a pop-up and its caption report nothing: a press there is the control
        // wait's, as a press beside the controls is.
        if (qobject_cast<KL_NSImageView *>(p))
            return false;
        if (kl_fields(p) || listed(p))
            return p->isEnabled();
        // The list of a pop-up is a window of its own, whose parent is the pop-up.
        if (p->isWindow() && p->windowType() == Qt::Popup && p->parentWidget())
            return belongs_to_control(p->parentWidget());
    }
    return false;
}

// A control's identity across its making anew where it stood (a page drawn again on every pass): its
// class, id, title and place in its window. A press on a control made anew within a double-click interval
// of one on the control it replaces is a press on the same button.
QString control_identity(const QWidget *w)
{
    const KL_Fields *f = kl_fields(const_cast<QWidget *>(w));
    if (!f || !w->isEnabled())
        return {};
    const auto *button = qobject_cast<const QAbstractButton *>(w);
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    return QStringLiteral("%1|%2|%3|%4,%5,%6,%7|%8")
        .arg(QString::fromLatin1(w->metaObject()->className()))
        .arg(f->kl_id)
        .arg(f->kl_channel)
        .arg(at.x())
        .arg(at.y())
        .arg(w->width())
        .arg(w->height())
        .arg(button ? button->text() : QString());
}

void report(uint16_t id, QWidget *control, const QString &identity);

// Key equivalents of buttons, and the presses on buttons the script removed before the program saw them.
class ControlEvents : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        const QEvent::Type type = e->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
            return watched->isWidgetType() &&
                   press_on_removed_button(static_cast<QWidget *>(watched), static_cast<QMouseEvent *>(e));
        if (type != QEvent::KeyPress)
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        return w && w->isWindow() && key_equivalent(w, e);
    }

private:
    // A left press where no control stands now, made (by its moment) where a push button stood before the
    // script removed it: that button's press, reported as its click would have been (the next control
    // wait takes it, on the button made anew where it stood), and nothing else's; each press of a double
    // tap is a tap of its own, as on a button that stays. Presses come in the order they were made: a
    // button gone before this press was made can have no later one.
    static bool press_on_removed_button(QWidget *w, const QMouseEvent *m)
    {
        QList<RemovedButton> &removed = removed_buttons();
        if (removed.isEmpty() || m->button() != Qt::LeftButton || !qobject_cast<ScreenWindow *>(w->window()) ||
            belongs_to_control(w))
            return false;
        const double madeUs = platform::pressMomentUs(m->timestamp(), platform::clockUs());
        removed.removeIf([madeUs](const RemovedButton &r) { return !r.window || r.goneUs <= madeUs; });
        if (!platform::current().controlPressCounts(madeUs))
            return false;
        const QPoint at = w->mapTo(w->window(), m->position().toPoint());
        for (auto r = removed.crbegin(); r != removed.crend(); ++r) {
            if (r->window == w->window() && r->frame.contains(at)) {
                report(r->id, nullptr, r->identity);
                return true;
            }
        }
        return false;
    }

    static bool key_equivalent(QWidget *window, QEvent *e)
    {
        const auto *k = static_cast<QKeyEvent *>(e);
        if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const int c = platform::keyCharacter(k->key(), k->text());
        // A repeat of a key held down since its press clicked a button presses nothing again, nor does a
        // press that is nobody's (one of a key held since before the control wait began); a key that a
        // statement asks for meanwhile is that statement's (one made after the key that ended WAIT KEY is
        // not: it presses its button as with no wait asking).
        platform::Platform &p = platform::current();
        if (c == 0 || p.restOfGesture(e, window) || p.nobodysKey(e) ||
            p.askingAt(p.pressMadeUs(e)) == platform::Asking::Key)
            return false;
        for (const ControlEntry &entry : control_list()) {
            auto *b = qobject_cast<KL_NSButton *>(entry.widget.data());
            if (b && b->keyEquivalent == c && b->window() == window && b->isEnabled() && b->isVisible()) {
                b->click();
                // The button took the key: the script never reads it as well.
                platform::current().takeBackKey(e);
                return true;
            }
        }
        return false;
    }
};

ControlEvents *control_events()
{
    static QPointer<ControlEvents> events;
    if (!events && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        events = new ControlEvents;
        events->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(events);
    }
    return events;
}

} // namespace

namespace {

void report(uint16_t id, QWidget *control, const QString &identity)
{
    if (platform::current().asking() == platform::Asking::Controls && glob_result == 0) {
        glob_result = id;
        return;
    }
    append_newest(kept_reports(), KeptReport{id, control, identity}, MAX_KEPT_REPORTS);
}

} // namespace

void report_control(QWidget &control, uint16_t id)
{
    report(id, &control, control_identity(&control));
}

namespace {

// The widget of a listed control that reports for it: a pop-up's, not its frame's.
QWidget *reporter(const ControlEntry &e)
{
    if (KL_NSPopUpButton *p = popup_of(e.widget))
        return p;
    return e.widget;
}

// The control on the list now that is the one with this identity (made anew where it stood), if any.
QWidget *listed_as(const QString &identity)
{
    if (identity.isEmpty())
        return nullptr;
    for (const ControlEntry &e : control_list())
        if (QWidget *w = reporter(e); w && control_identity(w) == identity)
            return w;
    return nullptr;
}

} // namespace

uint16_t take_kept_report()
{
    QList<KeptReport> &kept = kept_reports();
    while (!kept.isEmpty()) {
        const KeptReport r = kept.takeFirst();
        if (r.control) {
            for (const ControlEntry &e : control_list())
                if (reporter(e) == r.control)
                    return r.id;
        }
        if (listed_as(r.identity))
            return r.id;
    }
    return 0;
}

void reopen_kept_list()
{
    const QString identity = std::exchange(kept_open_list(), QString());
    if (auto *p = qobject_cast<KL_NSPopUpButton *>(listed_as(identity)); p && p->isVisible())
        p->showPopup();
}

void forget_kept_reports()
{
    kept_reports().clear();
    kept_open_list().clear();
    removed_buttons().clear();
}

void watch_control_presses()
{
    mouse_buttons::set_control_test(belongs_to_control);
    // The same test tells the keys and clicks that a control keeps from those left to the script.
    platform::setControlTest(belongs_to_control);
    platform::setControlIdentity(control_identity);
}

void watch_control_window(QWidget *)
{
    control_events();
}

QRect control_frame(const PlainGraph &view, const QWidget &w)
{
    const QRect g = w.geometry();
    return QRect(g.x(), g.y() - area_top(view, w), g.width(), g.height());
}

void set_control_frame(const PlainGraph &view, QWidget &w, const QRect &f)
{
    w.setGeometry(f.x(), f.y() + area_top(view, w), std::max(f.width(), 0), std::max(f.height(), 0));
}

void SetContolOptions(PlainGraph &view, int16_t ref, int16_t sel, const QString &title, double xp, double yp)
{
    QList<ControlEntry> &list = control_list();
    if (sel == 3) {
        // The newest control goes, whatever the reference says; with no controls nothing happens.
        if (!list.isEmpty()) {
            const ControlEntry e = list.takeLast();
            remove_widget(e.widget, e.tag);
            view.control_ref = uint16_t(list.size());
        }
        run_loop_hook(view);
        return;
    }
    // A reference outside the list names no control: nothing is touched.
    if (ref < 1 || ref > list.size()) {
        run_loop_hook(view);
        return;
    }
    const ControlEntry entry = list.at(ref - 1);
    QWidget *w = entry.widget;
    if (!w) {
        run_loop_hook(view);
        return;
    }
    auto *button = qobject_cast<KL_NSButton *>(w);
    switch (sel) {
    case 0:
        if (!button)
            break;
        if (title.startsWith(QLatin1Char('_'))) {
            const QString path = view.tcle ? view.tcle->ConstructPath(title.mid(1)) : title.mid(1);
            const QImage img(path);
            if (!img.isNull()) {
                button->setIcon(QIcon(QPixmap::fromImage(img.scaled(button->size()))));
                button->setIconSize(button->size());
                button->imageOnly = true;
                button->kl_image_flag = 1;
            }
        } else {
            button->setText(title);
            button->imageOnly = false;
            button->titleColour = view.GetCol(button->kl_txtcol);
        }
        button->update();
        break;
    case 1:
    case 2: set_enabled(w, entry.tag, sel == 1); break;
    case 4:
        if (!button)
            break;
        button->setDown(true);
        button->repaint();
        WaitMs_BgTasks(-100);
        if (button)
            button->setDown(false);
        break;
    case 5:
        if (auto *s = qobject_cast<KL_NSSlider *>(w)) {
            const QSignalBlocker quiet(s);
            s->setValue(int(std::lround(number(title))));
        }
        break;
    case 6:
        if (button) {
            button->kl_txtcol = int16_t(trunc32(number(title)));
            button->titleColour = view.GetCol(button->kl_txtcol);
            button->update();
        }
        break;
    case 7: w->hide(); break;
    case 8: w->show(); break;
    case 9: {
        const QRect f = control_frame(view, *w);
        set_control_frame(view, *w, QRect(trunc32(xp), trunc32(yp), f.width(), f.height()));
        break;
    }
    case 10:
        if (button && (button->kl_channel & 0x4000) && button->nsv)
            button->nsv->kl_SFinc = number(title);
        break;
    case 11:
        if (button && (button->kl_channel & 0x4000) && button->nsv) {
            KL_NSView *v = button->nsv;
            v->kl_SFval = number(title);
            if (v->kl_SFval_bnum >= 0 && v->kl_SFval_bnum < NUM_BUFFERS)
                buffers[v->kl_SFval_bnum] = v->kl_SFval;
            v->update();
        }
        break;
    case 12:
        if (title.startsWith(QLatin1Char('*'))) {
            if (QWidget *win = w->window())
                win->setFocus();
        } else {
            w->setFocusPolicy(w->focusPolicy() == Qt::NoFocus ? Qt::StrongFocus : w->focusPolicy());
            w->setFocus();
        }
        break;
    case 13: {
        // The top edge stays where it is.
        const QRect f = control_frame(view, *w);
        set_control_frame(view, *w, QRect(f.x(), f.y(), trunc32(xp), trunc32(yp)));
        break;
    }
    case 14:
        if (auto *f = qobject_cast<QLineEdit *>(w))
            f->setText(title);
        else if (auto *l = qobject_cast<QLabel *>(w))
            l->setText(title);
        break;
    case 15:
        if (auto *s = qobject_cast<KL_NSSlider *>(w)) {
            const QSignalBlocker quiet(s);
            s->setMaximum(int(std::lround(number(title))));
        }
        break;
    case 16:
        if (entry.tag == ControlTag::NSView)
            if (KL_NSPopUpButton *p = popup_of(w)) {
                const int n = trunc32(number(title));
                if (n >= 1 && n <= p->count())
                    p->setCurrentIndex(n - 1);
            }
        break;
    case 17:
        if (auto *c = qobject_cast<KL_NSColorWell *>(w); c && c->kl_type == 0x800) {
            c->kl_txtcol = int16_t(trunc32(number(title)));
            c->setColour(view.GetCol(c->kl_txtcol));
        }
        break;
    case 18:
        if (entry.tag == ControlTag::NSView)
            if (KL_NSPopUpButton *p = popup_of(w)) {
                if (title.startsWith(QLatin1String("-***-")))
                    p->clear();
                else if (title.startsWith(QLatin1String("-&&&-"))) {
                    if (p->text)
                        p->text->setText(title.mid(5));
                } else
                    p->addItem(title);
            }
        break;
    case 19:
        if (auto *v = qobject_cast<KL_NSView *>(w); v && v->tv && entry.tag == ControlTag::NSView) {
            if (title.startsWith(QLatin1Char('s'))) {
                const int row = trunc32(xp - 1);
                if (row >= 0 && row < v->tv->model()->rowCount()) {
                    // A row the script selects is not the subject's choice: nothing is reported.
                    {
                        const QSignalBlocker quiet(v->tv->selectionModel());
                        v->tv->selectRow(row);
                    }
                    v->tv->viewport()->update();
                    v->tv->scrollTo(v->tv->model()->index(row, 0));
                }
            } else if (title.startsWith(QLatin1Char('r'))) {
                if (auto *m = qobject_cast<ScriptTableModel *>(v->tv->model()))
                    m->reload();
            }
        }
        break;
    default: break;
    }
    run_loop_hook(view);
}

void DrawControls(PlainGraph &)
{
    for (const ControlEntry &e : control_list())
        if (e.widget && e.tag != ControlTag::TField)
            e.widget->update();
}

void KillControls(PlainGraph *view)
{
    QList<ControlEntry> &list = control_list();
    for (const ControlEntry &e : list)
        remove_widget(e.widget, e.tag);
    list.clear();
    if (auto reset = control_panel_handlers().resetPanels)
        reset();
    if (view)
        run_loop_hook(*view);
    else
        platform::current().runLoopSlice();
}
