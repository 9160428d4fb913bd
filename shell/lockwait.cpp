// The one wait of the workbench's writes for another program's lock: a modal dialog with Cancel (lockwait.h).
#include "shell/lockwait.h"

#include "platform/Platform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QMargins>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPointF>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <utility>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

// The dialog's text is never narrower than this, so that a path breaks onto a few lines, not many.
constexpr int TEXT_WIDTH = 460;

// The dialog's text: plain, broken at blanks where it can be and anywhere in a word too long for a line
// (a folder's name without blanks), so that the whole path is shown. Qt's label breaks only at blanks and
// cuts such a word at its edge.
class WrappedText : public QLabel {
public:
    explicit WrappedText(QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true); // the label's height follows its width in the dialog's layout
        setMinimumWidth(TEXT_WIDTH);
    }
    int heightForWidth(int width) const override
    {
        const QMargins m = contentsMargins();
        return layOut(width - m.left() - m.right(), nullptr, QPointF()) + m.top() + m.bottom();
    }
    // As wide as the text's longest line, no narrower than TEXT_WIDTH and no wider than about 80
    // characters, as Qt's label chooses its width.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        int widest = 0;
        for (const QString &line : text().split(u'\n'))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        const QMargins m = contentsMargins();
        const int width = std::clamp(widest + 1, TEXT_WIDTH, std::max(TEXT_WIDTH, metrics.averageCharWidth() * 80)) + m.left() + m.right();
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {TEXT_WIDTH, heightForWidth(TEXT_WIDTH)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Active, foregroundRole()));
        const QRect inside = contentsRect();
        layOut(inside.width(), &painter, QPointF(inside.topLeft()));
    }

private:
    // Lays the text out at width, line by line, and draws it at `at` when given a painter; its height.
    int layOut(int width, QPainter *painter, QPointF at) const
    {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        qreal height = 0;
        for (const QString &paragraph : text().split(u'\n')) {
            QTextLayout layout(paragraph, font());
            layout.setTextOption(option);
            layout.setCacheEnabled(true);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(std::max(width, 1));
                line.setPosition(QPointF(0, height));
                height += line.height();
            }
            layout.endLayout();
            if (painter)
                layout.draw(painter, at);
        }
        return int(std::ceil(height));
    }
};

// The dialog. Cancel (its button, Escape, its close button) only asks for the wait to end: the window stays
// up, modal, until the write has returned, so that no key typed after Escape reaches a window while the
// write is still under way. The button never takes the keyboard, nor is it the default: a space or a
// Return typed into the dialog by someone who goes on typing while it comes up cancels nothing.
// It is never minimized and stays in front: a window manager that minimizes a dialog minimizes the window
// it belongs to with it, and the workbench would then refuse all input with nothing on the screen until
// the wait ends. So it asks for no minimize button, stays above the other windows, tells the window
// manager it is of a kind that is never minimized (see offerNoMinimize), and, minimized all the same (with
// the window it belongs to, say), comes straight back, with that window.
class WaitWindow : public QDialog {
public:
    explicit WaitWindow(std::function<void()> cancel) : cancelled(std::move(cancel))
    {
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                       Qt::WindowStaysOnTopHint);
        setWindowTitle(LockWaitDialog::TITLE);
        setModal(true);
        text = new WrappedText(this);
        auto *cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
        cancelButton->setAutoDefault(false);
        cancelButton->setDefault(false);
        cancelButton->setFocusPolicy(Qt::NoFocus);
        connect(cancelButton, &QPushButton::clicked, this, [this] { reject(); });
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(cancelButton);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(text);
        layout->addLayout(buttons);
    }
    void tell(const QString &path)
    {
        if (path == told && !text->text().isEmpty())
            return;
        told = path;
        text->setText(lock_wait_words(path) + QStringLiteral("\n\nCancel stops the wait and leaves the file as it is."));
        adjustSize();
    }
    void reject() override { cancelled(); }

protected:
    void changeEvent(QEvent *event) override
    {
        QDialog::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange && isVisible() && (windowState() & Qt::WindowMinimized))
            QTimer::singleShot(0, this, [this] {
                if (!isVisible() || !(windowState() & Qt::WindowMinimized))
                    return;
                setWindowState(windowState() & ~Qt::WindowMinimized);
                raise();
                activateWindow();
            });
    }

private:
    QLabel *text = nullptr;
    QString told; // the file the text names
    std::function<void()> cancelled;
};

// On X11, the window types of the window, not yet mapped, in the window manager's order of preference: a
// torn-off toolbar's first, a kind that window managers offer no minimize action (openbox, which offers
// one to every dialog whatever its hints ask, among them), then the dialog's, for a window manager that
// knows no toolbar. Qt sets the dialog's alone, and only when the window is made or its flags change.
void offerNoMinimize(QWidget *window)
{
#if QT_CONFIG(xcb)
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    };
    const xcb_atom_t types[] = {atom("_NET_WM_WINDOW_TYPE_TOOLBAR"), atom("_NET_WM_WINDOW_TYPE_DIALOG")};
    const xcb_atom_t property = atom("_NET_WM_WINDOW_TYPE");
    if (property == XCB_ATOM_NONE || types[0] == XCB_ATOM_NONE || types[1] == XCB_ATOM_NONE)
        return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), property, XCB_ATOM_ATOM, 32,
                        uint32_t(std::size(types)), types);
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}

// Whether the keyboard is with a window of the workbench now, as the window system has it: the user may
// have gone to another application's window while the dialog was up, which the program's own reckoning
// learns only a moment later.
bool keyboardInWorkbench()
{
#if QT_CONFIG(xcb)
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t *connection = x11 ? x11->connection() : nullptr) {
        xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        xcb_window_t at = focus ? focus->focus : xcb_window_t(XCB_NONE);
        std::free(focus);
        std::set<xcb_window_t> own;
        for (QWindow *w : QGuiApplication::allWindows())
            if (w->handle())
                own.insert(xcb_window_t(w->winId()));
        // The focus may lie on a window inside one of ours; none and the pointer's root are nobody's.
        while (at != XCB_NONE && at != XCB_INPUT_FOCUS_POINTER_ROOT) {
            if (own.count(at))
                return true;
            xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, at), nullptr);
            const xcb_window_t parent = tree && tree->parent != tree->root ? tree->parent : xcb_window_t(XCB_NONE);
            std::free(tree);
            at = parent;
        }
        return false;
    }
#endif
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

} // namespace

const QString LockWaitDialog::TITLE = QStringLiteral("Waiting for another program");

LockWaitDialog::LockWaitDialog()
{
    before = set_lock_wait([this](const QString &path, qint64 waitedMs, long pauseMs) { return pause(path, waitedMs, pauseMs); });
}

LockWaitDialog::~LockWaitDialog()
{
    set_lock_wait(std::move(before));
}

bool LockWaitDialog::pause(const QString &path, qint64 waitedMs, long pauseMs)
{
    const size_t level = depth;
    if (pauseMs == 0) {
        // The wait is over (the file written, refused or cancelled): the dialog names the wait around it,
        // or goes.
        if (waits.size() > level) {
            waits.resize(level);
            showInnermost();
        }
        return true;
    }
    // A wait at this level that names another file is another write (one that ran in a run-loop slice of
    // a script's wait for the first, which counts no level here).
    if (waits.size() <= level || waits[level].path != path) {
        waits.resize(level);
        waits.push_back({path});
    }
    waits.resize(level + 1);
    if (waits[level].cancelled)
        return false;
    const bool shown = dialog && dialog->isVisible();
    if (shown || waitedMs >= LOCK_WAIT_TOLD_MS) {
        showInnermost();
        // Drawing, timers, the dialog's own keys and clicks; the input of every other window is Qt's to
        // refuse while the modal dialog is up.
        struct Level {
            size_t &depth;
            explicit Level(size_t &d) : depth(d) { ++depth; }
            ~Level() { --depth; }
        } inside(depth);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (waits.size() > level && waits[level].cancelled)
            return false;
    }
    // Before the dialog the pause is only slept: a close or a key handled now would act inside the write
    // (a window's close asking its question in the middle of its own save).
    platform::sleepSeconds(double(pauseMs) / 1000.0);
    return true;
}

void LockWaitDialog::showInnermost()
{
    if (waits.empty()) {
        if (dialog && dialog->isVisible()) {
            // A user who went to another application meanwhile keeps the keyboard there: what they type
            // on is not the workbench's.
            const bool giveBack = keyboardInWorkbench();
            dialog->hide();
            // The keyboard goes back to the window the user worked in, in the program's own reckoning too:
            // the window manager may hand that window the focus while the modal dialog still refuses it,
            // and the user's next keys would then reach no window.
            if (giveBack && workedIn && workedIn->isVisible())
                workedIn->activateWindow();
        }
        workedIn = nullptr;
        return;
    }
    if (!dialog)
        dialog = std::make_unique<WaitWindow>([this] {
            if (!waits.empty())
                waits.back().cancelled = true;
        });
    auto *window = static_cast<WaitWindow *>(dialog.get());
    window->tell(waits.back().path);
    if (window->isVisible())
        return;
    // In front of the window the user works in (a document, a script's screen, a questionnaire), which
    // the window manager then keeps it above.
    window->winId();
    offerNoMinimize(window);
    QWidget *over = QApplication::activeWindow();
    workedIn = over && over != window ? over->window() : nullptr;
    if (workedIn && window->windowHandle())
        window->windowHandle()->setTransientParent(workedIn->windowHandle());
    window->show();
    window->raise();
    window->activateWindow();
}
