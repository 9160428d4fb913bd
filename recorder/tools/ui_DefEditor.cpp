/*
 * Edits a recorder definition in a modal table window and runs the smaller dialogs around it:
 * preprocessing parameters, options and channel sets. The editor's window holds no definition data
 * of its own: an edit goes from the delegate through the table adapter into DefEditorModel, and
 * the adapter then announces fresh cells and calls back the window for follow-up work. The
 * preprocessing and options dialogs write to the shared definition records without passing through
 * that model, so their caller marks it modified after OK. The models report failure as a text to
 * show, and an empty text means success. The channel sets dialog can also be opened by a script
 * statement.
 */
#include "recorder/tools/ui_DefEditor.h"

#include "recorder/tools/def_editor_model.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/convert.h"
#include "engine/extension.h"
#include "platform/Platform.h"
#include "platform/dialog_fields.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace rtools {

namespace {

void alert(const QString &text)
{
    platform::current().alert(QStringLiteral("Error:"), text);
}

// Qt's view of DefEditorModel. It keeps only a reference and no cell copies, so whoever changes
// the model by another way than setData must call refresh or updateCells afterwards, or the table
// goes on showing old values.
class TableAdapter : public QAbstractTableModel {
public:
    explicit TableAdapter(DefEditorModel &m) : model(m) {}
    // A valid parent means a child of a cell; a flat table must answer 0 there, or views would
    // take cells for tree nodes.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : model.rowCount(); }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : DefEditorModel::NUM_COLUMNS;
    }
    QVariant data(const QModelIndex &i, int role) const override
    {
        if (role == Qt::DisplayRole) {
            if (DefEditorModel::isPopup(i.column())) {
                // A stored value that matches no popup entry shows as a blank cell: an index of
                // -1, or of 5 in a list of 5 items, fails the range check and gives an empty
                // string.
                const int p = model.popupIndex(i.row(), i.column());
                const QStringList items = model.popupItems(i.column());
                return p >= 0 && p < items.size() ? items[p] : QString();
            }
            return model.text(i.row(), i.column());
        }
        // Popup columns hand out the entry's index here and not its text, the same form setData
        // takes back. Text columns are trimmed so that padding used for display does not end up in
        // the edit field.
        if (role == Qt::EditRole)
            return DefEditorModel::isPopup(i.column()) ? QVariant(model.popupIndex(i.row(), i.column()))
                                                       : QVariant(model.text(i.row(), i.column()).trimmed());
        if (role == Qt::ToolTipRole) {
            // An empty text becomes an invalid QVariant, which Qt reads as no tooltip at all.
            const QString t = model.toolTip(i.row(), i.column());
            return t.isEmpty() ? QVariant() : QVariant(t);
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // Rows get no header text: without this the base class's counting from 1 would not appear
        // either, as this override replaces it, so row numbers would have to be added here.
        if (o != Qt::Horizontal)
            return {};
        if (role == Qt::DisplayRole)
            return DefEditorModel::header(section);
        if (role == Qt::ToolTipRole && model.loaded())
            return DefEditorModel::headerToolTip(section);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &i) const override
    {
        Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        // Asked cell by cell, since the model may refuse editing in one row and allow it in
        // another of the same column. Without the editable flag the view never opens an editor on
        // the cell.
        if (model.editable(i.row(), i.column()))
            f |= Qt::ItemIsEditable;
        return f;
    }
    // The single way an edit in the table reaches the model. The cells are announced before
    // onChange runs, because onChange may open a modal dialog and the table behind it should
    // already show the new value. The return value tells the view whether anything changed.
    bool setData(const QModelIndex &i, const QVariant &v, int role) override
    {
        if (role != Qt::EditRole)
            return false;
        bool changed;
        if (DefEditorModel::isPopup(i.column())) {
            changed = model.setPopup(i.row(), i.column(), v.toInt());
        } else {
            QString refusal;
            // The model gives its reason in refusal. When it changes nothing and leaves refusal
            // empty, the edit is dropped without an alert.
            changed = model.setText(i.row(), i.column(), v.toString(), &refusal);
            if (!changed && !refusal.isEmpty())
                alert(refusal);
        }
        if (changed)
            updateCells();
        if (changed && onChange)
            onChange(i.row(), i.column());
        return changed;
    }
    // After a load or a new global rate: the table starts over.
    void refresh()
    {
        // Nothing happens between begin and end because the data in DefEditorModel has changed
        // already. The full reset is needed after a load, as the number of rows can differ then
        // and dataChanged cannot announce that; the price is that views drop their selection and
        // current cell.
        beginResetModel();
        endResetModel();
    }
    // After an edit, and after a whole record pasted or restored: the cells show their new values where
    // they stand, and the current cell, the selection and the scroll position stay. Every cell, as one
    // edit reaches beyond its own (a name into every Source popup, Mulfac and Divfac into the resolution,
    // the type into the FMSK and Resvd2 forms).
    void updateCells()
    {
        // With no rows the lower corner would be row -1, an invalid index, so nothing is
        // announced.
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
    DefEditorModel &model;
    std::function<void(int, int)> onChange;
};

// Gives popup columns a combo box as their editor and leaves the text columns to Qt's standard
// delegate. The three overrides belong together: the later two recognise a popup cell by the combo
// box the first one made.
class PopupDelegate : public QStyledItemDelegate {
public:
    PopupDelegate(DefEditorModel &m, QObject *parent) : QStyledItemDelegate(parent), model(m) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &o, const QModelIndex &i) const override
    {
        if (!DefEditorModel::isPopup(i.column()))
            return QStyledItemDelegate::createEditor(parent, o, i);
        // The view deletes the editor when editing ends, so the box must not be kept here.
        auto *box = new QComboBox(parent);
        box->addItems(model.popupItems(i.column()));
        return box;
    }
    void setEditorData(QWidget *editor, const QModelIndex &i) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor))
            box->setCurrentIndex(model.popupIndex(i.row(), i.column()));
        else
            QStyledItemDelegate::setEditorData(editor, i);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *m, const QModelIndex &i) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor))
            m->setData(i, box->currentIndex(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, m, i);
    }
    DefEditorModel &model;
};

// The editor window. The constructor builds the controls, connects them and opens the host's
// default definition; after that each successful load goes through loadedView, which brings all
// the controls in line with the model.
class DefEditor : public QDialog {
public:
    explicit DefEditor(DefEditorHost &h) : host(h), adapter(model)
    {
        setWindowTitle(QStringLiteral("Definition File Editor"));
        // Its keys and clicks are its own, never a script's.
        setProperty(platform::OWN_INPUT_PROPERTY, true);
        tv = new QTableView(this);
        tv->setModel(&adapter);
        // The view does not take ownership of a delegate, so the table is also made its parent.
        tv->setItemDelegate(new PopupDelegate(model, tv));
        tv->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        tv->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Every column header: a bordered green cell with its title in red Helvetica 10.
        tv->horizontalHeader()->setFont(QFont(QStringLiteral("Helvetica"), 10));
        tv->horizontalHeader()->setStyleSheet(
            QStringLiteral("QHeaderView::section { background-color: #00ff00; color: #ff0000; "
                           "border: 1px solid #808080; }"));
        // Lets eventFilter see the table's keys before the table does, which would otherwise treat
        // them as navigation or typing.
        tv->installEventFilter(this);
        selectfileButton = new QPushButton(QStringLiteral("select file"), this);
        auto *save = new QPushButton(QStringLiteral("Save"), this);
        saveas = new QPushButton(QStringLiteral("Save as"), this);
        options = new QPushButton(QStringLiteral("Options"), this);
        auto *close = new QPushButton(QStringLiteral("Close"), this);
        pwr0 = new QRadioButton(QStringLiteral("Normal"), this);
        pwr1 = new QRadioButton(QStringLiteral("Low power"), this);
        // The ids 0 and 1 are the row numbers that setPowerMode receives through idClicked, so
        // they must follow the model's numbering.
        pwrmode = new QButtonGroup(this);
        pwrmode->addButton(pwr0, 0);
        pwrmode->addButton(pwr1, 1);
        // Until a definition says otherwise, the second row is the one selected.
        pwr1->setChecked(true);
        globrate = new QLineEdit(this);
        drate = new QLabel(this);
        auto *bar = new QHBoxLayout;
        for (QWidget *w : std::initializer_list<QWidget *>{selectfileButton, save, saveas, options, pwr0, pwr1,
                                                           new QLabel(QStringLiteral("Global rate (Hz)"), this),
                                                           globrate, drate, close})
            bar->addWidget(w);
        auto *layout = new QVBoxLayout(this);
        layout->addLayout(bar);
        layout->addWidget(tv);
        resize(1200, 700);

        // Runs after the adapter has stored an edit. A new size changes the total data rate shown
        // in the bar; a new preprocessing type may need parameters, and then its dialog opens at
        // once.
        adapter.onChange = [this](int row, int column) {
            if (column == DefEditorModel::COL_SIZE)
                drate->setText(model.dataRateText());
            if (column == DefEditorModel::COL_PREPRO) {
                const int i = model.popupIndex(row, column);
                if (i >= 0 && PreproModel::opensFor(prepros[i].pp_id)) {
                    // The dialog lines up with the left edge of the edited column, but its height
                    // is fixed at 550 pixels below the top of the editor, whatever the row.
                    const QPoint p = tv->viewport()->mapToGlobal(QPoint(tv->columnViewportPosition(column), 0));
                    // runPrepro writes the channel record directly, so the model has to be told of
                    // the change. After Cancel the type picked in the popup stays; only the
                    // parameters are left as they were.
                    if (runPrepro(p.x(), mapToGlobal(QPoint(0, 550)).y(), i, row))
                        model.markModified();
                    adapter.updateCells();
                }
            }
        };
        connect(selectfileButton, &QPushButton::clicked, this, [this] { selectfile(); });
        connect(save, &QPushButton::clicked, this, [this] {
            const QString failure = model.save();
            if (!failure.isEmpty())
                alert(failure);
        });
        connect(saveas, &QPushButton::clicked, this, [this] { saveAs(); });
        connect(options, &QPushButton::clicked, this, [this] {
            const QPoint p = options->mapToGlobal(QPoint(-70, 0));
            // OK counts as a change even when no option was touched, so closing the editor then
            // asks about saving.
            if (runDefOptions(p.x(), p.y()))
                model.markModified();
        });
        // idClicked comes from the user's clicks only, so the setChecked calls in loadedView do
        // not set the power mode again. The rate in the field goes in with the mode, and the field
        // then shows the rate the model settled on.
        connect(pwrmode, &QButtonGroup::idClicked, this, [this](int row) {
            model.setPowerMode(row, globrate->text().toInt());
            globrate->setText(QString::asprintf("%4.0f", model.get_srate()));
        });
        connect(globrate, &QLineEdit::returnPressed, this, [this] {
            QString refusal;
            // toInt gives 0 for a text that is not a whole number, such as 12.5, and leaves the
            // judgement to the model.
            if (!model.setGlobalRate(globrate->text().toInt(), &refusal) && !refusal.isEmpty())
                alert(refusal);
            adapter.refresh();
        });
        connect(close, &QPushButton::clicked, this, &QDialog::close);
        // Return in a field ends that field's editing and nothing else: no button of the editor is the
        // dialog's default, which Return would press (the first, "select file", would open the chooser).
        for (QPushButton *b : findChildren<QPushButton *>()) {
            b->setAutoDefault(false);
            b->setDefault(false);
        }

        // The window is not shown yet, so a failure alert appears before the editor does.
        const QString failure = model.open(host.defaultDefFile());
        if (!failure.isEmpty())
            alert(failure);
        // Opening can end without a failure and still with nothing loaded, so both are checked.
        if (failure.isEmpty() && model.loaded())
            loadedView();
        else
            enableDefinitionControls(false); // nothing loaded: nothing to set
    }

protected:
    // Escape (and every other way of rejecting the editor) goes the way of Close: the save question when
    // something changed, then the preferences. The dialog's own rejection ends it once closeEvent agreed.
    void reject() override
    {
        // Escape takes two passes. The first finds closing false and calls close(), which leads to
        // closeEvent; once that agrees, QDialog::closeEvent calls reject() again, now with closing
        // true, and the dialog ends. Without the flag the two would call each other endlessly.
        if (closing)
            QDialog::reject();
        else
            close();
    }
    void closeEvent(QCloseEvent *e) override
    {
        if (model.modified()) {
            // The answer is the button's position in the list: 0 saves, 1 goes on without saving,
            // 2 keeps the editor open.
            const int answer = platform::current().alert(
                QStringLiteral("Definition File Editor"), QStringLiteral("Save the changes before closing?"),
                {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")});
            if (answer == 2) {
                e->ignore();
                return;
            }
            if (answer == 0) {
                // A failed save keeps the editor open, so the changes are still there for another
                // try.
                const QString failure = model.save();
                if (!failure.isEmpty()) {
                    alert(failure);
                    e->ignore();
                    return;
                }
            }
        }
        // Reached only when closing is certain; the default definition chosen in selectfile is
        // part of what the host can store now.
        host.saveConfig();
        e->accept();
        closing = true;
        QDialog::closeEvent(e);
        closing = false;
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == tv && event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // Copy, paste and undo of whole records exist only for a definition (type 0); for
            // recording headers the keys go on to the table. With no current cell the model gets
            // row -1.
            if ((key->modifiers() & Qt::AltModifier) && model.ftype() == 0) {
                const int row = tv->currentIndex().isValid() ? tv->currentIndex().row() : -1;
                switch (key->key()) {
                case Qt::Key_C:
                    model.copyRow(row);
                    break;
                case Qt::Key_V:
                    model.pasteRow(row);
                    break;
                case Qt::Key_Z:
                    model.undoRow(row);
                    break;
                default:
                    return QDialog::eventFilter(watched, event);
                }
                // The rows stay as they are, and so does the selection: Option-z restores the old record
                // into whatever row is selected, also right after a paste.
                adapter.updateCells();
                // The key is used up here; passed on, the table could take the letter as input.
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }

private:
    void enableDefinitionControls(bool on)
    {
        // Select file, Save and Close are left out, so a file can still be chosen when nothing is
        // loaded.
        for (QWidget *w : std::initializer_list<QWidget *>{pwr0, pwr1, options, saveas, globrate})
            w->setEnabled(on);
    }
    void loadedView()
    {
        globrate->setText(QString::asprintf("%4.0f", model.get_srate()));
        selectfileButton->setText(QFileInfo(model.dfile()).fileName());
        enableDefinitionControls(model.ftype() == 0);
        // A definition selects its power mode; a recording's headers have none, so neither row is selected.
        pwrmode->setExclusive(false);
        pwr0->setChecked(false);
        pwr1->setChecked(false);
        pwrmode->setExclusive(true);
        if (model.ftype() == 0)
            (model.powerModeRow() ? pwr1 : pwr0)->setChecked(true);
        adapter.refresh();
        drate->setText(model.dataRateText());
        tv->scrollToTop();
    }
    void selectfile()
    {
        platform::FilePanel p;
        p.kind = platform::FilePanel::Kind::OpenFile;
        p.button = QStringLiteral("Select");
        p.message = QStringLiteral("Def Datei wählen");
        p.types = {QStringLiteral("def"), QStringLiteral("zdd")};
        const QString path = platform::current().filePanel(p);
        if (path.isEmpty())
            return;
        // The path becomes the host's default only after a successful load, so an unreadable file
        // is not offered again at the next start.
        const QString failure = model.load(path);
        if (!failure.isEmpty()) {
            alert(failure);
            return;
        }
        host.setDefaultDefFile(path);
        loadedView();
    }
    void saveAs()
    {
        // Only a loaded definition can be written under a new name, not the headers of a
        // recording.
        if (!model.loaded() || model.ftype() != 0)
            return;
        platform::FilePanel p;
        p.kind = platform::FilePanel::Kind::Save;
        p.button = QStringLiteral("Save");
        p.message = QFileInfo(model.dfile()).absolutePath();
        p.startFolder = QFileInfo(model.dfile()).absolutePath();
        p.proposedName = QFileInfo(model.dfile()).fileName();
        const QString path = platform::current().filePanel(p);
        if (path.isEmpty())
            return;
        const QString failure = model.saveAs(path);
        // This refusal returns before the button's caption is touched. After any other outcome the
        // caption is read back from the model, which knows the file it now stands on. The
        // comparison depends on the exact wording that DefEditorModel::saveAs returns.
        if (failure == QLatin1String("Illegal path extension!")) {
            alert(failure);
            return;
        }
        selectfileButton->setText(QFileInfo(model.dfile()).fileName());
        if (!failure.isEmpty())
            alert(failure);
    }

    // The host is only referred to and must outlive the editor. The model is declared before the
    // adapter, which holds a reference to it, so it is built first and destroyed last.
    DefEditorHost &host;
    DefEditorModel model;
    TableAdapter adapter;
    QTableView *tv = nullptr;
    QPushButton *selectfileButton = nullptr, *saveas = nullptr, *options = nullptr;
    QRadioButton *pwr0 = nullptr, *pwr1 = nullptr;
    QButtonGroup *pwrmode = nullptr;
    QLineEdit *globrate = nullptr;
    QLabel *drate = nullptr;
    bool closing = false; // closeEvent has agreed: reject() ends the dialog
};

// Puts Cancel and OK at the right under the dialog's layout and runs the dialog; true when OK ended it.
bool run_with_cancel_ok(QDialog &d, QBoxLayout *layout)
{
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), &d);
    auto *ok = new QPushButton(QStringLiteral("OK"), &d);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
    dialog_fields::selectOpeningField(d);
    return d.exec() == QDialog::Accepted;
}

} // namespace

void runDefEditor(DefEditorHost &host)
{
    // The constructor already loads the default definition; exec then blocks until the editor is
    // closed.
    DefEditor editor(host);
    editor.exec();
}

bool runPrepro(int xp, int yp, int type, int channelRow)
{
    if (channelRow < 0 || channelRow >= NUM_CHANNELS)
        return false;
    // Declared before the dialog so that it outlives the dialog and the connections that refer to
    // it.
    PreproModel m(olpars[channelRow], type);
    QDialog d;
    d.setWindowTitle(m.title());
    d.move(xp, yp);
    auto *layout = new QVBoxLayout(&d);
    auto *prepro = new QComboBox(&d);
    // The entries follow the rows of prepros, so a combo index is the type number itself, as
    // setCurrentIndex and setType below assume.
    for (int i = 0; i < 24; ++i)
        prepro->addItem(QString::fromLatin1(prepros[i].pp_name));
    prepro->setCurrentIndex(m.type());
    layout->addWidget(prepro);
    QLabel *captions[3];
    QComboBox *pops[3];
    QLineEdit *values[3];
    for (int n = 0; n < 3; ++n) {
        auto *row = new QHBoxLayout;
        captions[n] = new QLabel(&d);
        pops[n] = new QComboBox(&d);
        values[n] = new QLineEdit(&d);
        row->addWidget(captions[n]);
        row->addWidget(pops[n]);
        row->addWidget(values[n]);
        layout->addLayout(row);
    }
    auto show = [&](int n) {
        const PreproModel::Line &l = m.line(n + 1);
        captions[n]->setVisible(l.visible);
        captions[n]->setText(l.caption);
        values[n]->setVisible(l.visible);
        values[n]->setText(l.visible ? l.value : QString());
        const QSignalBlocker block(pops[n]);
        pops[n]->clear();
        pops[n]->addItems(l.items);
        pops[n]->setCurrentIndex(l.selected);
        pops[n]->setVisible(l.visible && !l.items.isEmpty());
    };
    auto showAll = [&] {
        for (int n = 0; n < 3; ++n)
            show(n);
    };
    showAll();
    for (int n = 0; n < 2; ++n)
        QObject::connect(pops[n], &QComboBox::activated, &d, [&, n](int i) {
            // A choice can alter the value that belongs to the line, so the line is shown again
            // from the model.
            m.choose(n + 1, i);
            show(n);
        });
    // textEdited reports typing only, so the setText in show does not come back into the model as
    // an edit.
    for (int n = 0; n < 3; ++n)
        QObject::connect(values[n], &QLineEdit::textEdited, &d, [&m, n](const QString &t) { m.setValue(n + 1, t); });
    QObject::connect(prepro, &QComboBox::activated, &d, [&](int i) {
        // Another type can bring other captions, choices and values, so all three lines are
        // rebuilt.
        m.setType(i);
        showAll();
    });
    if (!run_with_cancel_ok(d, layout))
        return false;
    // The channel record is written here and nowhere earlier; Cancel returns before this line.
    olpars[channelRow] = m.ok();
    return true;
}

bool runDefOptions(int xp, int yp)
{
    QDialog d;
    d.setWindowTitle(QStringLiteral("Deffile Options"));
    d.move(xp, yp);
    const DefOptions o = DefOptions::fromTadds();
    auto *loudness1 = new QLineEdit(QString::number(o.loudness), &d);
    // The order of this table is tied to the indexes 0 to 6 read back after OK: a box inserted in
    // the middle shifts the ones behind it and needs both places changed.
    struct Box {
        const char *title;
        bool value;
        QCheckBox *box = nullptr;
    } boxes[] = {{"LCD power", o.lcd_pwr},   {"Sensor power", o.sens_pwr}, {"ECG click", o.ecg_click},
                 {"ECG beep", o.ecg_beep},   {"Blocked keys", o.block_keys}, {"UART polarity", o.uart_pol},
                 {"UART I/O", o.uart_io}};
    auto *layout = new QVBoxLayout(&d);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Loudness"), &d));
    row->addWidget(loudness1);
    layout->addLayout(row);
    for (Box &b : boxes) {
        b.box = new QCheckBox(QString::fromLatin1(b.title), &d);
        b.box->setChecked(b.value);
        layout->addWidget(b.box);
    }
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), &d);
    auto *ok = new QPushButton(QStringLiteral("OK"), &d);
    // Return presses OK; without this QDialog would pick the first button that qualifies, which is
    // Cancel.
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
    dialog_fields::selectOpeningField(d);
    if (d.exec() != QDialog::Accepted)
        return false;
    DefOptions n;
    n.lcd_pwr = boxes[0].box->isChecked();
    n.sens_pwr = boxes[1].box->isChecked();
    n.ecg_click = boxes[2].box->isChecked();
    n.ecg_beep = boxes[3].box->isChecked();
    n.block_keys = boxes[4].box->isChecked();
    n.uart_pol = boxes[5].box->isChecked();
    n.uart_io = boxes[6].box->isChecked();
    // Loudness is handed over as typed, not through a field of n, so reading the number is left to
    // store.
    n.store(loudness1->text());
    return true;
}

void runChannelSets(int xp, int yp, int channels, int type)
{
    ChannelSets sets(type, channels);
    QDialog d;
    d.setWindowTitle(QStringLiteral("Channel Sets"));
    // Each channel gets 24 pixels and the rest of the dialog 120: 8 channels give 8 * 24 + 120 =
    // 312 pixels. The width is 8 sets of 110 plus 60, so 940.
    const int height = sets.channels() * 24 + 120;
    d.setGeometry(xp, yp, 8 * 110 + 60, height);
    auto *grid = new QGridLayout;
    // Indexed from 0 by set and channel, while ChannelSets and the grid count from 1; grid row 0
    // and column 0 hold the captions. There is room for 16 channels, so sets.channels() must not
    // exceed that.
    QComboBox *pops[8][16] = {};
    for (int s = 1; s <= 8; ++s)
        grid->addWidget(new QLabel(QStringLiteral("Set %1").arg(s), &d), 0, s);
    for (int k = 1; k <= sets.channels(); ++k) {
        grid->addWidget(new QLabel(QString::number(k), &d), k, 0);
        for (int s = 1; s <= 8; ++s) {
            auto *box = new QComboBox(&d);
            box->setEnabled(sets.enabled(s));
            pops[s - 1][k - 1] = box;
            grid->addWidget(box, k, s);
        }
    }
    // Refills every box from the model. The item list is fetched anew on each call, and the
    // signals are blocked so that clearing and filling are not noticed outside.
    auto update = [&] {
        const QStringList items = sets.items();
        for (int s = 1; s <= 8; ++s)
            for (int k = 1; k <= sets.channels(); ++k) {
                QComboBox *box = pops[s - 1][k - 1];
                const QSignalBlocker block(box);
                box->clear();
                box->addItems(items);
                box->setCurrentIndex(sets.selected(s, k));
            }
    };
    update();
    for (int s = 1; s <= 8; ++s)
        for (int k = 1; k <= sets.channels(); ++k)
            QObject::connect(pops[s - 1][k - 1], &QComboBox::activated, &d, [&, s, k](int i) {
                sets.choose(s, k, i);
                // Only entry 0 calls for a refill of all boxes; after any other choice the box
                // already shows what was picked.
                if (i == 0)
                    update();
            });
    auto *layout = new QVBoxLayout(&d);
    layout->addLayout(grid);
    if (!run_with_cancel_ok(d, layout))
        return;
    // Runs only after OK; Cancel returns before it.
    const QString failure = sets.ok();
    if (!failure.isEmpty())
        alert(failure);
}

namespace {

// CHSET x, y, n, t: the channel sets dialog at the script point (x, y from the top of the screen).
void h_chset(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[4];
    // Reads the four arguments in the order x, y, n, t, which the script's parse position
    // requires.
    for (double &x : v)
        x = ex.getnum(ic);
    // Checked after all four reads and before any window opens, so a statement with a bad argument
    // shows no dialog.
    if (ex.rterror)
        return;
    int sx = 0, sy = 0;
    // The script's y counts from the top, so it is turned over with the screen height: with scrnys
    // 800, y 100 becomes 700. viewToScreen then gives the position for the window.
    engine_queries().viewToScreen(v[0], double(ex.scrnys) - v[1], sx, sy);
    runChannelSets(sx, sy, trunc32(v[2]), trunc32(v[3]));
}

} // namespace

void register_chset_statement()
{
    EngineExtension e;
    e.name = "recorder-channel-sets";
    // Puts the handler into the statement table's slot for CHSET; it takes effect when the engine
    // applies the extension to its table.
    e.statements = [](HandlerTable &t) { t[I_CHSET] = h_chset; };
    register_extension(e);
}

} // namespace rtools
