#include "platform/QtPlatform.h"
#include "platform/QtDisplays.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform {

namespace {
// Only keys and clicks that arrive while nobody reads them are kept; a bounded queue keeps a forgotten
// keyboard from growing it without end.
constexpr int MAX_QUEUED_KEYS = 256;
// A script that asked for a key this recently reads the keyboard (a key wait asks every round, a CHKKEY
// loop every pass, with its short waits between): a key pressed meanwhile is the script's.
constexpr double KEY_READER_US = 250000;

// Room that a title bar takes beside its title (buttons, margins), and that a label keeps free beside a
// line of text (its margins and the font's overhang), in pixels.
constexpr int TITLE_BAR_EXTRA = 120;
constexpr int LABEL_EXTRA = 24;
// What a message box puts beside its labels (its margins, the icon's column and the spacing after it).
constexpr int MESSAGE_BOX_ROOM = 64;

// The widest a message box makes itself on a screen this wide: the whole screen up to 1024 pixels, else
// the screen less 480 pixels, at most 1000. Labels wider than that are cut at its right edge.
int messageBoxLimit(int screenWidth)
{
    return screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
}

// The width an alert's texts need to stand whole: the longest line of the text, and the title with its
// title bar, but never wider than two thirds of the screen, nor than the message box lets its labels be
// (longer lines wrap at words then).
int alertTextWidth(const QFont &font, const QString &title, const QString &text)
{
    const QFontMetrics fm(font);
    int width = fm.horizontalAdvance(title) + TITLE_BAR_EXTRA;
    for (const QString &line : text.split(QLatin1Char('\n')))
        width = std::max(width, fm.horizontalAdvance(line) + LABEL_EXTRA);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->availableGeometry().width() : 1200;
    const int limit = std::min(screenWidth * 2 / 3, messageBoxLimit(screenWidth) - MESSAGE_BOX_ROOM);
    return std::min(width, limit);
}
} // namespace

QtPlatform::QtPlatform(const QString &soundFolder, QObject *parent) : QObject(parent), soundFolder(soundFolder)
{
    qApp->installEventFilter(this);
}

QtPlatform::~QtPlatform()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

QString QtPlatform::filePanel(const FilePanel &panel)
{
    QFileDialog dialog(nullptr, panel.message, panel.startFolder);
    dialog.setLabelText(QFileDialog::Accept, panel.button);
    switch (panel.kind) {
    case FilePanel::Kind::OpenFile:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case FilePanel::Kind::OpenFileOrFolder:
        // Qt's own dialog lets one choose a file or, with nothing selected, the folder shown.
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        break;
    case FilePanel::Kind::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.selectFile(panel.proposedName);
        break;
    }
    if (panel.kind != FilePanel::Kind::Save && !panel.types.isEmpty()) {
        QStringList patterns;
        for (const QString &t : panel.types)
            patterns << QStringLiteral("*.") + t;
        dialog.setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
}

bool QtPlatform::chooser(Chooser &c)
{
    QStringList given;
    for (double n : c.numbers)
        given << QString::number(n);
    given << c.texts;
    return alert(c.title.isEmpty() ? c.name : c.title, given.join(QStringLiteral(", ")),
                 {QStringLiteral("OK"), QStringLiteral("Cancel")}) == 0;
}

int QtPlatform::alert(const QString &title, const QString &text, const QStringList &buttons)
{
    AlertTimer timing;
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(title);
    box.setInformativeText(text);
    // Both texts are shown as they stand: no rich text, no format reading. The informative label has its
    // own format setting.
    box.setTextFormat(Qt::PlainText);
    // The box sizes itself to its texts, as a platform alert does: without a minimum width Qt wraps the
    // text after a few words and the window manager cuts the title.
    auto *info = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    const int width = alertTextWidth(info ? info->font() : box.font(), title, text);
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        label->setMinimumWidth(width);
    if (info) {
        info->setTextFormat(Qt::PlainText);
        info->setMinimumWidth(width);
    }
    QStringList names = buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons;
    QList<QAbstractButton *> added;
    for (int i = 0; i < names.size(); ++i)
        added << box.addButton(names[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    box.setDefaultButton(static_cast<QPushButton *>(added.first()));
    // Escape (and the window's close button) chooses Cancel where there is one. Qt finds no such button
    // by itself when more than one button declines ("Don't Save" and "Cancel"), and the question would
    // then stay standing.
    const qsizetype cancel = names.indexOf(QStringLiteral("Cancel"));
    if (cancel >= 0)
        box.setEscapeButton(added[cancel]);
    box.exec();
    int index = int(added.indexOf(box.clickedButton()));
    return index < 0 ? 0 : index;
}

QByteArray wavAtVolume(const QByteArray &wav, double volumePercent)
{
    const double factor = clampVolume(volumePercent) / 100.0;
    if (factor >= 1.0 || wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return wav;
    auto le = [&wav](qsizetype at, int bytes) {
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | uint8_t(wav[at + i]);
        return v;
    };
    bool pcm16 = false;
    QByteArray out = wav;
    for (qsizetype at = 12; at + 8 <= wav.size();) {
        const QByteArray id = wav.mid(at, 4);
        const qsizetype size = qsizetype(le(at + 4, 4));
        const qsizetype body = at + 8;
        if (size < 0 || size > wav.size() - body)
            return wav;
        if (id == "fmt " && size >= 16)
            pcm16 = le(body, 2) == 1 && le(body + 14, 2) == 16;
        if (id == "data") {
            if (!pcm16)
                return wav;
            for (qsizetype i = body; i + 1 < body + size; i += 2) {
                const int16_t sample = int16_t(le(i, 2));
                const auto scaled = int16_t(std::lround(sample * factor));
                out[i] = char(uint16_t(scaled) & 0xFF);
                out[i + 1] = char(uint16_t(scaled) >> 8);
            }
            return out;
        }
        at = body + size + (size & 1); // chunks are padded to even sizes
    }
    return wav;
}

void QtPlatform::playSound(const QString &name, double volumePercent)
{
    const QString path = soundFolder + QLatin1Char('/') + name + QStringLiteral(".wav");
    if (!QFile::exists(path)) {
        QApplication::beep();
        return;
    }
    // Below full volume the samples of a copy are scaled and handed to aplay through its input.
    QByteArray scaled;
    if (clampVolume(volumePercent) < 100.0) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            scaled = wavAtVolume(f.read(1 << 20), volumePercent);
    }
    // aplay plays the short generated sounds without holding up the main thread. What it says goes
    // nowhere (without an audio device ALSA would fill the terminal); when it cannot play, the display's
    // bell stands in, so a refused action is still heard.
    auto *player = new QProcess(this);
    player->setStandardOutputFile(QProcess::nullDevice());
    player->setStandardErrorFile(QProcess::nullDevice());
    connect(player, &QProcess::finished, player, [player](int code, QProcess::ExitStatus status) {
        if (code != 0 || status != QProcess::NormalExit)
            QApplication::beep();
        player->deleteLater();
    });
    connect(player, &QProcess::errorOccurred, player, [player](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            QApplication::beep();
            player->deleteLater();
        }
    });
    if (scaled.isEmpty()) {
        player->start(QStringLiteral("aplay"), {QStringLiteral("-q"), path});
        return;
    }
    player->start(QStringLiteral("aplay"), {QStringLiteral("-q"), QStringLiteral("-")});
    player->write(scaled);
    player->closeWriteChannel();
}

uint32_t QtPlatform::modifierFlags()
{
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    uint32_t flags = 0;
    if (m & Qt::ShiftModifier)
        flags |= MOD_SHIFT;
    if (m & Qt::ControlModifier)
        flags |= MOD_COMMAND;
    if (m & Qt::AltModifier)
        flags |= MOD_OPTION;
    if (m & Qt::MetaModifier)
        flags |= MOD_CONTROL;
    return flags;
}

QList<QRect> QtPlatform::displays()
{
    return qtDisplays();
}

void QtPlatform::runLoopSlice(double maxSeconds)
{
    if (maxSeconds <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // Runs the loop until maxSeconds from now, handling events (and the background timer) as they come.
    QEventLoop loop;
    QTimer::singleShot(std::max(1, int(maxSeconds * 1000)), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

uint32_t QtPlatform::flushEvents()
{
    // Input that is already waiting is handled with the filter swallowing it; what the filter queued
    // before goes too.
    discarded = 0;
    discarding = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    discarding = false;
    uint32_t n = discarded + uint32_t(keyQueue.size());
    keyQueue.clear();
    keyPassedOn = nullptr;
    return n;
}

int QtPlatform::nextKey()
{
    keyAskedUs = clockUs();
    if (keyQueue.isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (!keyQueue.isEmpty()) {
        const QueuedKey k = keyQueue.dequeue();
        keyPassedOn = nullptr;
        // Consumed all the same: pressed before the wait that reads began to ask, nobody's.
        if (!pressCounts(k.madeUs))
            continue;
        lastKeyMomentUs = k.us;
        if (k.click) {
            takenClick = true;
            takenClickStamp = k.stamp;
        }
        return k.code;
    }
    return 0;
}

void QtPlatform::forgetUnanswered()
{
    // What was pressed after the press that answered the wait is the next reader's.
    keyQueue.removeIf([this](const QueuedKey &k) { return !pressCounts(k.madeUs); });
    keyPassedOn = nullptr;
    freePressUs = -1;
}

double QtPlatform::pressMadeUs(const QEvent *press) const
{
    const QEvent::Type type = press->type();
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && gestures.repeats(press)) {
        const double down = gestures.hold(static_cast<const QKeyEvent *>(press)->key()).downUs;
        if (down >= 0)
            return down;
    }
    return stampMomentUs(static_cast<const QInputEvent *>(press)->timestamp(), clockUs());
}

QtPlatform::Owner QtPlatform::ownerOf(const QWidget *widget) const
{
    // What a modal dialog or alert receives is its own (the Return that closes an FNUM box, the digits
    // typed into it): the script, held until the dialog ends, never takes it as a key press.
    const QWidget *window = widget->window();
    if (const QWidget *modal = QApplication::activeModalWidget(); modal && window == modal)
        return Owner::Elsewhere;
    // So is what a window of the workbench's own tools receives (the calculator beside a run, the Find
    // panel), and what goes to a menu: a click on the menu bar, the keys that walk an open menu or list.
    if (window->property(OWN_INPUT_PROPERTY).toBool())
        return Owner::Elsewhere;
    if (const Qt::WindowType kind = window->windowType(); kind == Qt::Popup || kind == Qt::Tool)
        return Owner::Elsewhere;
    for (const QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (qobject_cast<const QMenuBar *>(w))
            return Owner::Elsewhere;
    if (const ControlTest isControl = controlTest(); isControl && isControl(const_cast<QWidget *>(widget)))
        return Owner::Control;
    return Owner::Script;
}

QtPlatform::Owner QtPlatform::judge(const QEvent *event, const QWidget *widget, Gestures::Verdict *rest) const
{
    const Owner owner = ownerOf(widget);
    *rest = gestures.verdict(event, widget, owner == Owner::Elsewhere);
    if (*rest != Gestures::Verdict::Fresh || askingAt(pressMadeUs(event)) != Asking::Key)
        return owner;
    // A statement that asks for a key or a click has what arrives for the script's windows, on a control
    // or in a focused field as well; a modifier pressed alone is no key for it. What was pressed after the
    // key that ended WAIT KEY goes where it would go with no wait asking.
    if (owner != Owner::Script && owner != Owner::Control)
        return owner;
    if (event->type() == QEvent::KeyPress) {
        const auto *k = static_cast<const QKeyEvent *>(event);
        if (keyCharacter(k->key(), k->text(), k->modifiers()) == 0)
            return owner;
    }
    return Owner::Statement;
}

bool QtPlatform::eventFilter(QObject *watched, QEvent *event)
{
    QEvent::Type type = event->type();
    if (!watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *widget = static_cast<QWidget *>(watched);
    // Every input event teaches the stamp clock: the quickest of them fixes its offset to ours.
    if (event->isInputEvent())
        stampMomentUs(static_cast<QInputEvent *>(event)->timestamp(), clockUs());
    if (type == QEvent::KeyRelease) {
        gestures.noteRelease(event);
        return QObject::eventFilter(watched, event);
    }
    // A shortcut (the OK key of a questionnaire page, a menu's key) takes its key before any widget sees
    // the press: the gesture starts with the override that comes first, and the override of a press that
    // is nobody's keeps the shortcut from firing. It travels up the parents: judged once.
    if (type == QEvent::ShortcutOverride) {
        auto *k = static_cast<QKeyEvent *>(event);
        const InputSignature sig{type, k->timestamp(), k->key(), k->text(), {}};
        if (!(sig == lastOverride)) {
            lastOverride = sig;
            const Owner owner = ownerOf(widget);
            if (owner != Owner::Elsewhere && !pressCounts(pressMadeUs(event))) {
                overrideVerdict = Gestures::Verdict::Swallow;
            } else {
                overrideVerdict = gestures.verdict(event, widget, owner == Owner::Elsewhere);
                // A repeat never starts a gesture: the focused field does not take a key held down
                // before it had the focus.
                if (overrideVerdict == Gestures::Verdict::Fresh)
                    gestures.start(event, widget, owner != Owner::Script);
            }
        }
        // An accepted override keeps the shortcut from firing: the key comes as a press, which goes nowhere.
        if (overrideVerdict == Gestures::Verdict::Swallow) {
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
    // The second press of a double click reaches the widgets as a double-click event alone: it is a press
    // of its own for the scripts. Only the left button counts.
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (type != QEvent::KeyPress && !press)
        return QObject::eventFilter(watched, event);
    if (press) {
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return QObject::eventFilter(watched, event);
        type = QEvent::MouseButtonPress;
    }
    // An event that a widget ignores is sent on to its parents (a mouse event as a copy): it counts once,
    // for whoever keeps it. A press on a control is the control's, as the control wait has it; a key that
    // a control leaves to the window around it (a letter typed with the focus on a button) is the script's.
    auto *input = static_cast<QInputEvent *>(event);
    InputSignature sig{type, input->timestamp(), 0, {}, {}};
    if (type == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        sig.key = k->key();
        sig.text = k->text();
    } else {
        sig.position = static_cast<QMouseEvent *>(event)->globalPosition();
    }
    if (sig == lastInput) {
        if (lastOwner == Owner::Nobody || lastOwner == Owner::Statement)
            return true;
        if (lastOwner == Owner::Elsewhere)
            return QObject::eventFilter(watched, event);
        if (discarding)
            return true;
        if (lastOwner == Owner::Control && type == QEvent::KeyPress && ownerOf(widget) == Owner::Script) {
            lastOwner = Owner::Script;
            gestures.start(event, widget, false);
            if (queueForScript(widget, input, type, sig.text, sig.key, pressMadeUs(event)))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
    lastInput = sig;
    keyPassedOn = nullptr;
    const bool isKey = type == QEvent::KeyPress;
    if (isKey)
        gestures.notePress(event, stampMomentUs(input->timestamp(), clockUs()));
    const double made = pressMadeUs(event);
    // Whom the press finds asking as it is delivered: no wait asks for a press made after the one that
    // ended the wait that asks now, however late the program ends it.
    const Asking asks = askingAt(made);
    // The one rule first, for the script's windows: a press that is nobody's by when it was made (before
    // the wait that asks now began to ask, or before the last such wait ended; a held key's repeats by
    // when it went down) reaches no statement, control, field or automatic variable, and neither does
    // the rest of its gesture. A press on a control is the control's whenever it lands: one made during a
    // delay and handled only once the control wait has begun to ask counts for the control.
    const Owner taker = ownerOf(widget);
    const bool onControl = press && taker == Owner::Control && asks == Asking::Controls;
    if (taker != Owner::Elsewhere && !(onControl ? controlPressCounts(made) : pressCounts(made))) {
        lastOwner = Owner::Nobody;
        gestures.start(event, nullptr, true);
        if (discarding)
            ++discarded;
        return true;
    }
    // The rest of a gesture whose start something other than the script took is never the script's:
    // the widget that took the start has it, a window of the workbench's own takes the repeats of a key
    // that answers nothing (an arrow, Escape), or nobody has it.
    Gestures::Verdict rest = Gestures::Verdict::Fresh;
    const Owner owner = judge(event, widget, &rest);
    if (rest != Gestures::Verdict::Fresh) {
        lastOwner = rest == Gestures::Verdict::Swallow ? Owner::Nobody : Owner::Elsewhere;
        if (lastOwner == Owner::Nobody)
            return true;
        return QObject::eventFilter(watched, event);
    }
    // A key held down is one press: a control never takes the repeats of a key whose press went to the
    // script or a statement (a field that came on the screen or took the focus since the key went down).
    // They wait for a reader where no wait asks, as a held arrow does for a script that polls.
    if (owner == Owner::Control && isKey && gestures.repeats(event)) {
        lastOwner = Owner::Nobody;
        if (asks == Asking::Nothing && !discarding)
            enqueue(input, type, sig.text, sig.key);
        return true;
    }
    lastOwner = owner;
    // A click that a statement takes ends its wait: the rest of its gesture (a double click's second
    // press) answers nothing. The repeats of a key it takes stay the script's, as a held arrow is for a
    // statement that polls; once a wait that asks for a response ends they are nobody's (pressCounts).
    if (owner == Owner::Statement && press)
        gestures.start(event, nullptr, true);
    else
        gestures.start(event, widget, owner != Owner::Script && owner != Owner::Statement);
    if (lastOwner == Owner::Elsewhere)
        return QObject::eventFilter(watched, event);
    if (discarding) {
        ++discarded;
        return true;
    }
    // What the statement takes is consumed: no view or control sees it. The first press it takes answers
    // a wait that ends at its answer: what was pressed after that press is no longer the wait's.
    if (lastOwner == Owner::Statement) {
        if (enqueue(input, type, sig.text, sig.key) && endsAtAnswer())
            answeredAt(made);
        return true;
    }
    // The first press of the script's own while the control wait asks is the one that ends it, should it
    // end on a press away from the controls (dropClicks); where such a press ends it, it has its answer.
    if (press && lastOwner == Owner::Script && asks == Asking::Controls && freePressUs < 0) {
        freePressUs = made;
        if (endsAtAnswer())
            answeredAt(made);
    }
    if (lastOwner == Owner::Script && queueForScript(widget, input, type, sig.text, sig.key, made))
        return true;
    return QObject::eventFilter(watched, event);
}

bool QtPlatform::restOfGesture(const QEvent *press, const QWidget *receiver) const
{
    return gestures.verdict(press, receiver, ownerOf(receiver) == Owner::Elsewhere) != Gestures::Verdict::Fresh;
}

bool QtPlatform::freePress(const QEvent *press, const QWidget *receiver) const
{
    // The filter may have judged the press already (it meets the event before or after the caller).
    const auto *m = static_cast<const QMouseEvent *>(press);
    if (lastInput == InputSignature{QEvent::MouseButtonPress, m->timestamp(), 0, {}, m->globalPosition()})
        return lastOwner == Owner::Script && !discarding;
    Gestures::Verdict rest = Gestures::Verdict::Fresh;
    return judge(press, receiver, &rest) == Owner::Script && rest == Gestures::Verdict::Fresh && !discarding;
}

bool QtPlatform::clickTaken(uint64_t stamp) const
{
    // The display's millisecond clock is cut to 32 bits.
    return takenClick && int32_t(uint32_t(takenClickStamp) - uint32_t(stamp)) >= 0;
}

bool QtPlatform::enqueue(QInputEvent *input, QEvent::Type type, const QString &text, int key)
{
    const bool isKey = type == QEvent::KeyPress;
    const int code = isKey ? keyCharacter(key, text, input->modifiers()) : 1;
    if (code == 0 || keyQueue.size() >= MAX_QUEUED_KEYS)
        return false;
    QueuedKey queued;
    queued.code = code;
    queued.us = stampMomentUs(input->timestamp(), clockUs());
    queued.madeUs = pressMadeUs(input);
    queued.click = !isKey;
    queued.stamp = input->timestamp();
    keyQueue.enqueue(queued);
    return true;
}

bool QtPlatform::queueForScript(QWidget *widget, QInputEvent *input, QEvent::Type type, const QString &text, int key,
                                double madeUs)
{
    // What is pressed while the control wait asks, and no control took, is nobody's: the wait takes the
    // press away from the controls it asks for through the buttons' memory, and the rest never waits for
    // a later statement. The view still has it (an automatic variable's key). What was pressed after the
    // press that ended the wait (a letter typed right after the click) is the next reader's.
    if (askingAt(madeUs) == Asking::Controls)
        return false;
    const bool isKey = type == QEvent::KeyPress;
    if (!enqueue(input, type, text, key) || !isKey)
        return false;
    const double now = clockUs();
    // A key that a script reading the keyboard takes is consumed where it would be typed into a text
    // window (the print window, a document). The views of the script's own windows get it as well; one
    // that takes it as its own (an automatic variable's key, a viewer panel's marker key, a button's key
    // equivalent) takes it back from the script.
    if (keyAskedUs >= 0 && now >= keyAskedUs && now - keyAskedUs < KEY_READER_US &&
        widget->window()->property(TEXT_WINDOW_PROPERTY).toBool())
        return true;
    keyPassedOn = input;
    return false;
}

bool QtPlatform::modalLoopOpen()
{
    return QApplication::activeModalWidget() != nullptr;
}

void QtPlatform::endModalLoops()
{
    // The innermost first; a window that will not close is hidden, so the loop always ends.
    for (int left = 64; left > 0; --left) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        if (modal == QApplication::activeModalWidget())
            modal->hide();
    }
}

void QtPlatform::takeBackKey(const QEvent *keyPress, bool everyRepeat)
{
    gestures.takenBack(keyPress, everyRepeat);
    if (keyPress && keyPress == keyPassedOn && !keyQueue.isEmpty())
        keyQueue.removeLast();
    keyPassedOn = nullptr;
}

void QtPlatform::dropClicks()
{
    // The queue holds nothing of the wait's. The wait ended at the press: what was pressed after it stays
    // for the next reader as the wait ends.
    answeredAt(freePressUs);
    gestures.takePress();
}

void QtPlatform::pressAnswered()
{
    gestures.answered();
}

void QtPlatform::startRepeatingTimer(int intervalMs, std::function<void()> action)
{
    timerAction = std::move(action);
    if (!timer) {
        // A plain timer of the main thread fires in every event loop of it, the modal loops of dialogs
        // and alerts included, so the background pass goes on while one is up.
        timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this] {
            if (timerAction)
                timerAction();
        });
    }
    timer->start(intervalMs);
}

void QtPlatform::stopRepeatingTimer()
{
    if (timer)
        timer->stop();
    timerAction = nullptr;
}

void QtPlatform::printAppend(const QString &text, bool scrollToEnd)
{
    if (printSink) {
        printSink(text, scrollToEnd);
        return;
    }
    if (!printView) {
        printView = new QPlainTextEdit;
        printView->setAttribute(Qt::WA_DeleteOnClose);
        printView->setProperty(TEXT_WINDOW_PROPERTY, true);
        printView->setWindowTitle(QStringLiteral("untitled"));
        QFont font(QStringLiteral("Courier New Fett"), 12);
        font.setStyleHint(QFont::Monospace); // where the system lacks that font
        printView->setFont(font);
        printView->resize(640, 480);
        printView->show();
    }
    QTextCursor c(printView->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    if (scrollToEnd) {
        printView->verticalScrollBar()->setValue(printView->verticalScrollBar()->maximum());
        printView->repaint();
    }
}

bool QtPlatform::printWindowUp() const
{
    if (printSinkUp)
        return printSinkUp();
    return !printView.isNull();
}

void QtPlatform::notice(const QString &text)
{
    if (noticeSink)
        noticeSink(text);
    else
        printAppend(text, true);
}

void QtPlatform::log(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

} // namespace platform
