// The viewer's dialogs: the channel options of a panel's range button and the note editor of a right
// click. Both run modally through run_graph_dialog (tests fill and close them through its seam).
#pragma once

#include "screens/graphs/graphs.h"

#include <QPoint>
#include <QString>

class KL_NSView;

// The channel options: the opener fills the inputs, the dialog gives them back (also when cancelled).
struct ChannelOptions {
    bool hasChannel = false; // a recording channel (else script arrays)
    QString name, unit;
    int16_t cnum = 0;
    double range = 0, offset = 0, yticks = 0, xticks = 0;
    int16_t automode = 0;
    bool ytflg = false, xtflg = false;
};
void run_channel_options(ChannelOptions &o, const QPoint &topLeft);

// Opens the note editor on the note under the mouse (x, y in the panel view) or on a new note.
void NewNote(PlainGraph &pg, KL_NSView &view, const QString &text, double x, double y, int16_t chan, uint32_t time,
             int16_t pos, CHANNELGRAPH &cg);
// The time or value text of a note of kind 1, 2 or 3 (the others keep their text).
void UpdateNote(GraphNote &n, const CHANNELGRAPH &cg);
// A note's text as its field holds it: Mac OS Roman, at most 35 bytes; characters without a code dropped.
QByteArray note_text_bytes(const QString &text);
bool &viewer_notes_hidden();
