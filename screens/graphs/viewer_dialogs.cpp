// The viewer's modal dialogs: the channel options behind a panel's range button, and the note editor that a
// right click in a panel opens. Each dialog only edits its own fields; the opener applies them.
#include "screens/graphs/viewer_dialogs.h"

#include "screens/PlainGraph.h"
#include "screens/ScreenWindow.h"
#include "screens/controls/control_classes.h"

#include "engine/string_functions.h"
#include "engine/textcodec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QButtonGroup>

namespace {

// The dialog is the parent of the line edit and deletes it, so callers keep only a plain pointer
// that is good as long as the dialog. The object name is how the widget can be looked up from
// outside.
QLineEdit *field(QDialog &d, const char *name, const QString &text)
{
    auto *e = new QLineEdit(text, &d);
    e->setObjectName(QLatin1String(name));
    return e;
}

QCheckBox *check(QDialog &d, const char *name, const QString &title, bool on)
{
    auto *c = new QCheckBox(title, &d);
    c->setObjectName(QLatin1String(name));
    c->setChecked(on);
    return c;
}

QPushButton *button(QDialog &d, const char *name, const QString &title)
{
    auto *b = new QPushButton(title, &d);
    b->setObjectName(QLatin1String(name));
    // Qt turns auto-default on for push buttons inside a QDialog, so it has to be switched off
    // here for each button.
    b->setAutoDefault(false);
    return b;
}

// The button that Return answers wherever the focus is in the dialog, as in every entry dialog of the
// workbench (no other button takes Return by having the focus).
QPushButton *defaultButton(QDialog &d, const char *name, const QString &title)
{
    QPushButton *b = button(d, name, title);
    b->setDefault(true);
    return b;
}

} // namespace

// Shows o in a modal dialog and writes back only when OK was pressed. The widgets are children of
// the local d, so their values are read after run_graph_dialog returns and before d goes out of
// scope.
void run_channel_options(ChannelOptions &o, const QPoint &topLeft)
{
    // Without widgets no dialog can be built, and o is left as it was.
    if (!widgets_available())
        return;
    QDialog d;
    d.setObjectName(QStringLiteral("options"));
    if (o.hasChannel)
        d.setWindowTitle(QStringLiteral("options for channel:") + o.name.rightJustified(6, u' '));
    else
        d.setWindowTitle(QStringLiteral("options for array ") + QString::number(o.cnum).rightJustified(2, u' '));
    // The unit is cut or padded to exactly three characters, so "uV" becomes " uV" and "mmHg"
    // becomes "mmH". An array has no channel unit and gets blank labels.
    const QString unit = o.hasChannel ? o.unit.left(3).rightJustified(3, u' ') : QString();
    auto *grid = new QGridLayout(&d);
    QLineEdit *chr = field(d, "chr_value", NumberForm(o.range));
    QLineEdit *cho = field(d, "cho_value", NumberForm(o.offset));
    QLineEdit *yax = field(d, "yax_value", NumberForm(o.yticks));
    QLineEdit *xax = field(d, "xax_value", NumberForm(o.xticks));
    QCheckBox *ysw = check(d, "yax_switch", QStringLiteral("y ticks"), o.ytflg);
    QCheckBox *xsw = check(d, "xax_switch", QStringLiteral("x ticks"), o.xtflg);
    grid->addWidget(new QLabel(QStringLiteral("Range +-"), &d), 0, 0);
    grid->addWidget(chr, 0, 1);
    grid->addWidget(new QLabel(unit, &d), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Offset"), &d), 1, 0);
    grid->addWidget(cho, 1, 1);
    grid->addWidget(new QLabel(unit, &d), 1, 2);
    grid->addWidget(ysw, 2, 0);
    grid->addWidget(yax, 2, 1);
    grid->addWidget(new QLabel(unit, &d), 2, 2);
    grid->addWidget(xsw, 3, 0);
    grid->addWidget(xax, 3, 1);
    grid->addWidget(new QLabel(o.hasChannel ? QStringLiteral("sec") : QString(), &d), 3, 2);
    auto *modes = new QWidget(&d);
    modes->setObjectName(QStringLiteral("auto_mode"));
    auto *modeRow = new QHBoxLayout(modes);
    auto *group = new QButtonGroup(modes);
    const QStringList names = {QStringLiteral("none"), QStringLiteral("autozero"), QStringLiteral("auto range")};
    for (int i = 0; i < 3; ++i) {
        auto *r = new QRadioButton(names.at(i), modes);
        r->setObjectName(QStringLiteral("auto_mode_%1").arg(i));
        // The button id is the loop index, so automode 0, 1 or 2 maps straight to a radio button
        // here and back through checkedId() at the end.
        group->addButton(r, i);
        modeRow->addWidget(r);
    }
    // An automode outside 0 to 2 finds no button, and the row then starts with nothing checked.
    if (QAbstractButton *b = group->button(o.automode))
        b->setChecked(true);
    grid->addWidget(modes, 4, 0, 1, 3);
    QPushButton *ok = defaultButton(d, "OKButton", QStringLiteral("OK"));
    QPushButton *cancel = button(d, "CancelButton", QStringLiteral("Cancel"));
    grid->addWidget(cancel, 5, 1);
    grid->addWidget(ok, 5, 2);
    // Both buttons close with the same code 12345, so the dialog's result cannot tell them apart.
    // This flag does, and closing the window in any other way leaves it false too.
    bool read = false;
    QObject::connect(ok, &QPushButton::clicked, &d, [&] {
        read = true;
        d.done(12345);
    });
    QObject::connect(cancel, &QPushButton::clicked, &d, [&] { d.done(12345); });
    place_graph_dialog(d, topLeft);
    run_graph_dialog(d);
    if (!read)
        return;
    // Text that is not a number reads as 0.
    o.offset = leadingNumber(cho->text());
    o.range = leadingNumber(chr->text());
    o.yticks = leadingNumber(yax->text());
    o.xticks = leadingNumber(xax->text());
    // checkedId() is -1 when no radio button is checked, and that is stored as 0, the "none" mode.
    o.automode = int16_t(std::max(0, group->checkedId()));
    o.ytflg = ysw->isChecked();
    o.xtflg = xsw->isChecked();
}

// ---- The note editor ----

namespace {

// The note editor's title after a refused save of the notes begins with this.
const QString NOT_SAVED = QStringLiteral("Notes not saved: ");

// The position in this list is what the math combos and m1 and m2 hold. Indexes 0 to 9 are
// functions and 10, "---", means none; UpdateMath and UpdateMathText have these numbers written
// in, so a change to the list must be followed there.
const QStringList &math_names()
{
    static const QStringList n = {QStringLiteral("AVG"), QStringLiteral("STD"), QStringLiteral("MIN"),
                                  QStringLiteral("MAX"), QStringLiteral("NUM"), QStringLiteral("TND"),
                                  QStringLiteral("INT"), QStringLiteral("DTM"), QStringLiteral("DVL"),
                                  QStringLiteral("MED"), QStringLiteral("---")};
    return n;
}

// Edits one note on the private copy mynote. The caller's note, np, is written only by OKButton
// and by the delete button; after the dialog has run, NewNote reads result, deleted and hidden to
// decide what to store. The referenced objects must outlive the editor.
class NoteEditor {
public:
    NoteEditor(PlainGraph &pg, GraphNote &note, CHANNELGRAPH &cg, bool edit, bool hidden, const QString &chanName)
        : pg(pg), np(note), mynote(note), cgp(cg)
    {
        d.setObjectName(QStringLiteral("notes"));
        d.setWindowTitle((edit ? QStringLiteral("Edit note on ") : QStringLiteral("New note on ")) + chanName);
        auto *grid = new QGridLayout(&d);
        text = field(d, "text", textcodec::decodeMacRoman(mynote.TEXT));
        type = new QComboBox(&d);
        type->setObjectName(QStringLiteral("type"));
        type->addItems({QStringLiteral("Textnote"), QStringLiteral("Absolute time note"),
                        QStringLiteral("Relative time note"), QStringLiteral("Channel value note"),
                        QStringLiteral("Channel begin math"), QStringLiteral("Channel end math")});
        // The low three bits of FLAGS are the note type and can hold 0 to 7, but the list ends at
        // 5, so 6 and 7 are shown as the last entry.
        type->setCurrentIndex(std::min(mynote.FLAGS & 7, 5));
        math1 = new QComboBox(&d);
        math1->setObjectName(QStringLiteral("math1"));
        math2 = new QComboBox(&d);
        math2->setObjectName(QStringLiteral("math2"));
        math1->addItems(math_names());
        math2->addItems(math_names());
        math1->setEnabled(false);
        math2->setEnabled(false);
        numb = new QComboBox(&d);
        numb->setObjectName(QStringLiteral("numb"));
        numb->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
        numb->setEnabled(false);
        // The top two bits of TXCOL hold the choice as 0 to 3, shown as "1" to "4". For example
        // 172 >> 6 is 2, which shows "3".
        numb->setCurrentIndex(mynote.TXCOL >> 6);
        global = check(d, "global", QStringLiteral("global"), mynote.FONT & 0x40);
        // Bit 0x80 of FONT works in reverse: when it is set the note has no line, so the box is
        // checked when the bit is clear.
        flag = check(d, "flag", QStringLiteral("line"), !(mynote.FONT & 0x80));
        xlock = check(d, "xlock", QStringLiteral("locked"), mynote.FLAGS & 0x10);
        transparent = check(d, "transparent", QStringLiteral("transparent"), mynote.FLAGS & 0x40);
        hide = check(d, "hide", QStringLiteral("hide notes"), hidden);
        ok = defaultButton(d, "ok", edit ? QStringLiteral("Save changes") : QStringLiteral("New note"));
        QPushButton *cancel = button(d, "CancelButton", QStringLiteral("Cancel"));
        QPushButton *del = button(d, "DeleteNote", QStringLiteral("Delete note"));
        QPushButton *delc = button(d, "DeleteCNotes", QStringLiteral("Delete channel notes"));
        QPushButton *dela = button(d, "DeleteANotes", QStringLiteral("Delete all notes"));
        QPushButton *save = button(d, "SaveNotes", QStringLiteral("Save notes"));
        grid->addWidget(text, 0, 0, 1, 3);
        grid->addWidget(type, 1, 0);
        grid->addWidget(math1, 1, 1);
        grid->addWidget(math2, 1, 2);
        grid->addWidget(numb, 2, 0);
        grid->addWidget(global, 3, 0);
        grid->addWidget(flag, 3, 1);
        grid->addWidget(xlock, 3, 2);
        grid->addWidget(transparent, 4, 0);
        grid->addWidget(hide, 4, 1);
        grid->addWidget(del, 5, 0);
        grid->addWidget(delc, 5, 1);
        grid->addWidget(dela, 5, 2);
        grid->addWidget(save, 6, 0);
        grid->addWidget(cancel, 6, 1);
        grid->addWidget(ok, 6, 2);
        // Reads the text field and sets the three combos, so it has to come after all of them have
        // been created.
        UpdateMath();
        // activated is sent only when the user picks an entry, not by setCurrentIndex. UpdateMath
        // can therefore set the combos without the text being rewritten in return.
        QObject::connect(type, &QComboBox::activated, &d, [this](int i) { SetType(i); });
        QObject::connect(math1, &QComboBox::activated, &d, [this](int i) {
            m1 = i;
            UpdateMathText();
        });
        QObject::connect(math2, &QComboBox::activated, &d, [this](int i) {
            m2 = i;
            UpdateMathText();
        });
        QObject::connect(ok, &QPushButton::clicked, &d, [this] { OKButton(); });
        QObject::connect(cancel, &QPushButton::clicked, &d, [this] { CancelButton(); });
        // Deleting writes straight into the caller's note: FLAGS 0 also clears 0x80, the bit that
        // marks an entry as in use. CancelButton then leaves result at 0, and deleted is what
        // makes NewNote store the emptied entry all the same.
        QObject::connect(del, &QPushButton::clicked, &d, [this] {
            np.FLAGS = 0;
            np.MS = 0xFFFFFFFF;
            deleted = true;
            CancelButton();
        });
        // Shared by the three buttons below, which differ only in the number passed as pos. A
        // nonzero return from setNotes counts as failure. The lambda is copied into each
        // connection because this local is gone once the constructor returns.
        auto command = [this](double pos) {
            if (auto f = recording_source().setNotes; f && f(cgp.CHAN[0], 0, QString(), pos, 0) != 0) {
                tell_unwritten_recording("notes");
                // Closed as after a save, the editor would leave the notes looking saved: it stays open,
                // and says they are not.
                if (!d.windowTitle().startsWith(NOT_SAVED))
                    d.setWindowTitle(NOT_SAVED + d.windowTitle());
                return;
            }
            CancelButton();
        };
        QObject::connect(delc, &QPushButton::clicked, &d, [command] { command(9998); });
        QObject::connect(dela, &QPushButton::clicked, &d, [command] { command(9999); });
        QObject::connect(save, &QPushButton::clicked, &d, [command] { command(9995); });
    }

    // Sets the math combos and numb to suit the type in mynote. Only type 5 enables all three,
    // type 4 enables numb alone, and the other types disable them all.
    void UpdateMath()
    {
        const int t = mynote.FLAGS & 7;
        if (t == 5) {
            math1->setCurrentIndex(10);
            math2->setCurrentIndex(10);
            // Reads the functions back from the text. "AVG,STD:" splits into "AVG", "STD" and an
            // empty part, giving math1 index 0 and math2 index 1. With "AVG:" only math1 is set
            // and math2 stays at 10.
            const QStringList parts = text->text().split(QRegularExpression(QStringLiteral("[,:]")));
            for (int i = 0; i < parts.size(); ++i)
                for (int m = 0; m < 10; ++m)
                    if (parts.at(i).startsWith(math_names().at(m)))
                        (i == 0 ? math1 : math2)->setCurrentIndex(m);
            math1->setEnabled(true);
            math2->setEnabled(true);
            numb->setEnabled(true);
        } else if (t == 4) {
            numb->setCurrentIndex(mynote.TXCOL >> 6);
            numb->setEnabled(true);
            math1->setCurrentIndex(10);
            math2->setCurrentIndex(10);
            math1->setEnabled(false);
            math2->setEnabled(false);
        } else {
            math1->setCurrentIndex(10);
            math2->setCurrentIndex(10);
            math1->setEnabled(false);
            math2->setEnabled(false);
            numb->setEnabled(false);
        }
    }

    // Replaces the whole text with the picked functions, in the form UpdateMath can read. Picks 0
    // and 1 give "AVG,STD:", 0 and 10 give "AVG:", and 10 and 1 give ",STD:", where the empty
    // first part keeps math2 in second place.
    void UpdateMathText()
    {
        const QStringList &n = math_names();
        const QString a = m1 < 10 ? n.at(m1) : QString();
        if (m2 > 9)
            text->setText(a + QLatin1Char(':'));
        else
            text->setText(a + QLatin1Char(',') + n.at(m2) + QLatin1Char(':'));
    }

    // Changes the type in the copy only, leaving the other FLAGS bits alone: 0x93 with type 5
    // becomes 0x95. Types 0 and 4 go back to the text the note was opened with. The field is then
    // refilled from mynote, so words typed but not yet saved are replaced.
    void SetType(int t)
    {
        mynote.FLAGS = uint8_t((mynote.FLAGS & ~7) | (t & 7));
        if (t >= 1 && t <= 3)
            UpdateNote(mynote, cgp);
        else if (t == 0 || t == 4)
            mynote.TEXT = np.TEXT;
        UpdateMath();
        text->setText(textcodec::decodeMacRoman(mynote.TEXT));
    }

    void OKButton()
    {
        // Clears bits 0x10 and 0x40 before setting them from the boxes, so that unchecking a box
        // takes effect. Bit 0x80 passes through unchanged.
        mynote.FLAGS = uint8_t((mynote.FLAGS & ~0x50) | (xlock->isChecked() ? 0x10 : 0) |
                               (transparent->isChecked() ? 0x40 : 0));
        mynote.FONT = uint8_t((mynote.FONT & ~0xC0) | (global->isChecked() ? 0x40 : 0) | (flag->isChecked() ? 0 : 0x80));
        hidden = hide->isChecked();
        mynote.FLAGS = uint8_t((mynote.FLAGS & ~7) | (type->currentIndex() & 7));
        // The low six bits of TXCOL are kept and the choice goes above them: 44 with index 2 gives
        // 44 + 128 = 172.
        mynote.TXCOL = uint8_t((mynote.TXCOL & 0x3F) | (std::max(0, numb->currentIndex()) << 6));
        mynote.TEXT = note_text_bytes(text->text());
        // From here the caller's note holds the edits, and result 1 tells NewNote to store it.
        np = mynote;
        result = 1;
        d.done(12345);
    }

    // Also the way out for deleting and for the commands on all notes. The hide box is read here
    // as well, since it belongs to the viewer and not to the note, and so holds even when the edit
    // is dropped.
    void CancelButton()
    {
        hidden = hide->isChecked();
        result = 0;
        d.done(12345);
    }

    QDialog d;
    PlainGraph &pg;
    GraphNote &np;
    GraphNote mynote;
    CHANNELGRAPH &cgp;
    QLineEdit *text = nullptr;
    QComboBox *type = nullptr, *math1 = nullptr, *math2 = nullptr, *numb = nullptr;
    QCheckBox *global = nullptr, *flag = nullptr, *xlock = nullptr, *transparent = nullptr, *hide = nullptr;
    QPushButton *ok = nullptr;
    int m1 = 10, m2 = 10;
    bool hidden = false, deleted = false;
    int result = 0;
};

} // namespace

// Opens the editor on the note under the point x, y, or on a new note in a free entry. It works on
// a local copy, and the source changes for this note only through setNote after the dialog has
// closed.
void NewNote(PlainGraph &pg, KL_NSView &view, const QString &text, double x, double y, int16_t chan, uint32_t time,
             int16_t pos, CHANNELGRAPH &cg)
{
    RecordingSource &src = recording_source();
    if (!src.note || !src.setNote || src.noteCount <= 0 || !widgets_available())
        return;
    int index = -1;
    bool edit = false;
    GraphNote note;
    for (int i = 0; i < src.noteCount; ++i) {
        GraphNote n;
        // Bit 0x80 of FLAGS marks an entry in use; free entries cannot be hit.
        if (!src.note(i, n) || !(n.FLAGS & 0x80))
            continue;
        // A note from another channel can be hit only if it is global, FONT bit 0x40.
        if (n.CHAN != chan && !(n.FONT & 0x40))
            continue;
        // The left and top edges count as inside, the right and bottom ones do not: with XP 100
        // and XS 40 an x of 139 hits and 140 misses. Where notes overlap, the first in the list
        // wins.
        if (x >= n.XP && x < n.XP + n.XS && y >= n.YP && y < n.YP + n.YS) {
            index = i;
            note = n;
            edit = true;
            break;
        }
    }
    if (index < 0) {
        for (int i = 0; i < src.noteCount; ++i) {
            GraphNote n;
            if (src.note(i, n) && !(n.FLAGS & 0x80)) {
                index = i;
                break;
            }
        }
        // With every entry in use the last one is given to the editor.
        if (index < 0)
            index = src.noteCount - 1;
        // Starting from a fresh note keeps anything of a reused entry from showing up in the new
        // one.
        note = GraphNote{};
        note.MS = time;
        note.TEXT = note_text_bytes(text);
        note.FGCOL = 36, note.BGCOL = 52, note.TXCOL = 44, note.FONT = 0, note.FLAGS = 0;
        note.CHAN = uint8_t(chan);
        // RELYP is filled from one byte, so pos is limited first: -5 becomes 0 and 300 becomes 255
        // instead of wrapping round to 44.
        note.RELYP = uint8_t(std::clamp<int>(pos, 0, 255));
    }
    GraphChannelDef d;
    if (auto f = src.channel)
        f(chan, d);
    NoteEditor editor(pg, note, cg, edit, viewer_notes_hidden(), d.name);
    // x and y are relative to the view, while the dialog is placed in screen coordinates.
    place_graph_dialog(editor.d, view.mapToGlobal(QPoint(int(x), int(y))));
    run_graph_dialog(editor.d);
    if (editor.result != 0) {
        // Marks the entry as in use; a new note starts with FLAGS 0 and would otherwise still
        // count as free.
        note.FLAGS |= 0x80;
        src.setNote(index, note);
        // Sorting comes after the store, because index refers to the order in which the entries
        // were searched.
        if (src.sortNotes)
            src.sortNotes();
    } else if (editor.deleted) {
        src.setNote(index, note);
        if (src.sortNotes)
            src.sortNotes();
    }
    viewer_notes_hidden() = editor.hidden;
    if (src.notesMath)
        src.notesMath();
}
