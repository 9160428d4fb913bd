/*
 * Gives a dialog its answer in one of two ways: Qt's own event loop, or a queued callback that
 * acts on the shown dialog. run and showModeless draw from one queue, in the order respond filled
 * it, and share one counter that grows until clearResponders resets it. The placing functions all
 * pass through placeTopLeft, which settles the size before the frame is moved onto a display.
 */
#include "shell/modal.h"

#include "engine/convert.h"
#include "engine/string_functions.h"
#include "platform/dialog_fields.h"
#include "platform/Platform.h"
#include "shell/placement.h"

#include <QDialog>
#include <QLayout>
#include <QQueue>

#include <cmath>

namespace modal {

namespace {
QQueue<Responder> responders;
int unanswered = 0;
} // namespace

void run(QDialog &dialog)
{
    dialog_fields::selectOpeningField(dialog);
    if (responders.isEmpty()) {
        dialog.exec();
        return;
    }
    // Taken off the queue before the call, so a dialog that the responder itself opens gets the
    // next responder, not this one again.
    const Responder r = responders.dequeue();
    dialog.setModal(true);
    dialog.show();
    r(dialog);
    if (dialog.isVisible()) {
        ++unanswered;
        // reject is virtual, so a dialog's own cancel code runs here, as sbox::CancelButton does
        // for sbox.
        dialog.reject();
    }
}

void showModeless(QDialog &dialog)
{
    dialog_fields::selectOpeningField(dialog);
    dialog.setModal(false);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    if (responders.isEmpty())
        return;
    const Responder r = responders.dequeue();
    r(dialog);
    if (dialog.isVisible()) {
        ++unanswered;
        dialog.close();
    }
}

void respond(Responder r)
{
    responders.enqueue(std::move(r));
}

int pendingResponders()
{
    return int(responders.size());
}

int unansweredDialogs()
{
    return unanswered;
}

void clearResponders()
{
    responders.clear();
    unanswered = 0;
}

void end(QDialog &dialog)
{
    dialog.done(END_CODE);
    dialog.hide();
}

void placeTopLeft(QWidget &w, int x, int y)
{
    // The layout's minimum size decides the frame that must fit on the screen.
    if (QLayout *l = w.layout())
        l->activate();
    const QRect frame(QPoint(x, y), w.size().expandedTo(w.minimumSizeHint()));
    w.setGeometry(placement::keepOnScreen(frame, platform::current().displays()));
}

void placeBottomLeft(QWidget &w, int x, int y)
{
    // With y 500 and a height of 200, the top edge is asked for at 300.
    placeTopLeft(w, x, y - w.size().expandedTo(w.minimumSizeHint()).height());
}

void placeCentred(QWidget &w)
{
    QRect frame(QPoint(0, 0), w.size().expandedTo(w.minimumSizeHint()));
    frame.moveCenter(platform::current().displays().value(0).center());
    placeTopLeft(w, frame.left(), frame.top());
}

double numericValue(const QString &text)
{
    QString t = text;
    t.replace(u',', u'.');
    return leadingNumber(t);
}

int intValue(const QString &text)
{
    return trunc32(leadingNumber(text));
}

} // namespace modal
