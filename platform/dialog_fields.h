// The entry field a dialog opens with: its text is selected, so that what the user types replaces the preset
// (typing 40 over "100" gives 40), as desktop dialogs do. Qt selects a field's text only when Tab brings the
// focus there; a dialog that opens hands its first field the focus for another reason and leaves the
// cursor after the text. The runners of the workbench's dialogs call this just before a dialog shows.
#pragma once

#include <QAbstractSpinBox>
#include <QDialog>
#include <QLineEdit>

namespace dialog_fields {

// The widget that takes the focus when the dialog opens: the one that was given it, else the first of the
// focus chain that Tab would reach.
inline QWidget *openingFocus(QDialog &d)
{
    if (QWidget *w = d.focusWidget())
        return w;
    for (QWidget *w = d.nextInFocusChain(); w && w != &d; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(&d) && d.isAncestorOf(w))
            return w;
    return nullptr;
}

inline void selectOpeningField(QDialog &d)
{
    QWidget *w = openingFocus(d);
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        e->setFocus(Qt::OtherFocusReason);
        e->selectAll();
    } else if (auto *s = qobject_cast<QAbstractSpinBox *>(w)) {
        s->setFocus(Qt::OtherFocusReason);
        s->selectAll();
    }
}

} // namespace dialog_fields
