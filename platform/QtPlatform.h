// The Qt implementation of the platform layer, installed by the application.
#pragma once

#include "platform/Gestures.h"
#include "platform/Platform.h"

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQueue>

class QInputEvent;
class QTimer;
class QPlainTextEdit;
class QWidget;

namespace platform {

// A 16-bit PCM WAV file's bytes with every sample scaled to volumePercent (held to 0 .. 100), rounded;
// anything else (full volume, another sample format, a damaged file) comes back as it is.
QByteArray wavAtVolume(const QByteArray &wav, double volumePercent);

class QtPlatform : public QObject, public Platform {
    Q_OBJECT
public:
    // soundFolder: where the named sounds lie as NAME.wav (the program folder's sounds/).
    explicit QtPlatform(const QString &soundFolder, QObject *parent = nullptr);
    ~QtPlatform() override;

    int alert(const QString &title, const QString &text, const QStringList &buttons = {}) override;
    void playSound(const QString &name, double volumePercent = 100.0) override;
    uint32_t modifierFlags() override;
    QList<QRect> displays() override;
    void runLoopSlice(double maxSeconds = 0.0) override;
    uint32_t flushEvents() override;
    int nextKey() override;
    double lastKeyUs() const override { return lastKeyMomentUs; }
    void startRepeatingTimer(int intervalMs, std::function<void()> action) override;
    void stopRepeatingTimer() override;
    void printAppend(const QString &text, bool scrollToEnd) override;
    bool printWindowUp() const override;
    void log(const QString &line) override;
    void notice(const QString &text) override;
    QString filePanel(const FilePanel &panel) override;
    // The workbench opens its own chooser windows; a program without them asks whether to go on with the
    // values as given.
    bool chooser(Chooser &chooser) override;
    bool modalLoopOpen() override;
    void endModalLoops() override;
    void takeBackKey(const QEvent *keyPress, bool everyRepeat = false) override;
    void dropClicks() override;
    void pressAnswered() override;
    bool restOfGesture(const QEvent *press, const QWidget *receiver) const override;
    bool freePress(const QEvent *press, const QWidget *receiver) const override;
    bool clickTaken(uint64_t stamp) const override;
    double pressMadeUs(const QEvent *press) const override;

    // The shell replaces the plain print window with its own document window through this hook: it
    // receives every append and reports whether its window is up.
    std::function<void(const QString &, bool)> printSink;
    std::function<bool()> printSinkUp;
    // And the system's notices, which it shows in that window on lines of their own.
    std::function<void(const QString &)> noticeSink;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void forgetUnanswered() override;

private:
    QString soundFolder;
    QTimer *timer = nullptr;
    std::function<void()> timerAction;
    struct QueuedKey {
        int code = 0;
        double us = -1;     // when it was pressed (pressMomentUs)
        double madeUs = -1; // when the press it belongs to was made: a repeat's, when its key went down
        bool click = false;
        quint64 stamp = 0; // the window system's time stamp
    };
    // Whose the input event being handed to the widgets is: the script's (queued), a control's until it
    // leaves the event to the window around it, another window's (a menu, a tool panel, a dialog) for good,
    // the statement's that asks for it (queued, and no widget sees it), or nobody's (the rest of a gesture
    // whose start went elsewhere: it reaches no widget).
    enum class Owner { Script, Control, Elsewhere, Statement, Nobody };
    // Whose the window it reaches makes the input.
    Owner ownerOf(const QWidget *widget) const;
    // Whose a fresh key or left press is that reaches widget first, where no gesture's rest (rest: what
    // the gesture rule makes of it) decides first. Changes nothing.
    Owner judge(const QEvent *event, const QWidget *widget, Gestures::Verdict *rest) const;
    // Queues the key or click for the script; false for a key without a character or a full queue.
    bool enqueue(QInputEvent *input, QEvent::Type type, const QString &text, int key);
    // Queues the key or click made at madeUs for the script; true when the event is consumed (a key typed
    // into a text window while the script reads the keyboard).
    bool queueForScript(QWidget *widget, QInputEvent *input, QEvent::Type type, const QString &text, int key,
                        double madeUs);
    QQueue<QueuedKey> keyQueue;
    double lastKeyMomentUs = -1;
    double keyAskedUs = -1; // when a script last asked for a key (nextKey), on the clockUs scale
    struct InputSignature {
        QEvent::Type type = QEvent::None;
        quint64 timestamp = 0;
        int key = 0;
        QString text;
        QPointF position;
        bool operator==(const InputSignature &) const = default;
    };
    InputSignature lastInput;
    InputSignature lastOverride; // the shortcut override last judged, and how
    Gestures::Verdict overrideVerdict = Gestures::Verdict::Fresh;
    Gestures gestures;
    Owner lastOwner = Owner::Script;
    // When the first press of the script's own was made while the control wait asks; below 0: none yet.
    double freePressUs = -1;
    // The time stamp of the last click a statement took from the queue.
    bool takenClick = false;
    quint64 takenClickStamp = 0;
    bool discarding = false;
    // The key press last queued for a script that went on to the widgets (takeBackKey may withdraw it);
    // every key press the filter sees replaces it.
    const QEvent *keyPassedOn = nullptr;
    uint32_t discarded = 0;
    QPointer<QPlainTextEdit> printView;
};

} // namespace platform
