// Input that arrives while the editor finishes something the user must hear about first (a save that
// waited for another program's lock: its refusal): the keys typed meanwhile and the windows' close
// requests are taken out of their queue and held, to be given to their windows once that is over, in the
// order they came. A modal alert in between would otherwise swallow them (Qt gives no input to a window
// behind a modal one) or, delivered before it, let them act before the answer they were typed after.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QEvent;
class QKeyEvent;

class HeldInput : public QObject {
public:
    // Delivers whatever input waits in the application's queue now, holding the keys, input-method text
    // and close requests among it instead of acting on them. Everything else (drawing, timers) happens.
    void takeWaitingInput();
    // Whether a held key is given back when replayed; the others are let go.
    using KeyFilter = std::function<bool(QObject *receiver, const QKeyEvent &key)>;
    // Gives the held input to its receivers at the next turn of the event loop, in order, past keep;
    // input for a receiver that has gone since is let go.
    static void replayLater(std::unique_ptr<HeldInput> held, KeyFilter keep);
    bool empty() const { return events.empty(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> events;
};
