// What a control does when the subject works it: the new value goes into the script variable the control
// was made with, and the control's id into glob_result, where the control wait finds it. Controls with a
// panel code hand their action to the panel handlers instead.
#pragma once

#include <QAbstractTableModel>
#include <QColor>

#include <cstdint>

class KL_NSButton;
class KL__NSSegmentedControl;
class KL_NSSlider;
class KL_NSColorWell;
class KL_NSPopUpButton;
class KL_NSView;

void ProcessButtons(KL_NSButton &b);
void segmentSet(KL__NSSegmentedControl &s);
void sliderDidMove(KL_NSSlider &s);
void changeColor(KL_NSColorWell &w, const QColor &c);
// A colour well clicked: the shared colour panel opens on its colour; each colour chosen there is its action.
void open_colour_panel(KL_NSColorWell &w);
void ProcessPopUpButtons(KL_NSPopUpButton &p);
// A value view clicked or dragged at x of its width: kl_SFval = x / width * kl_SFmax, written and reported.
void valueViewSet(KL_NSView &v, double x);

// The table settings shared by every table of every screen; the last table made sets them.
extern int16_t tab_num_rows;
extern uint32_t tab_strbits;
extern uint16_t tab_bufn;

// The data of a script table: the current spreadsheet sheet, a "line" column and one column per sheet
// column. Cells are edited into the sheet; edits and row selections are reported by the owning view.
class ScriptTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    ScriptTableModel(KL_NSView &owner, int dataColumns);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    // COPT 19 "r": the data are read again.
    void reload();
    // The text a cell shows (column 0 the line number, column c the sheet's column c - 1).
    static QString cellText(int row, int column);
    static bool isTextColumn(int k);

private:
    KL_NSView &owner;
    int columns;
};

// A row chosen in a table (1-based row reported in the owner's variable).
void tableRowSelected(KL_NSView &owner, int row);
