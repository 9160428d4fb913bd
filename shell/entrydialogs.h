// The small entry dialogs: one number or one text (numbers), one line of text with a label (txtinput),
// a line number for the editor (GoToLine) and the subject data (userdata). Each follows the modal
// protocol: the opener sets the inputs, runs it (modal::run) and reads the results afterwards.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;

// One number, or one text when input_text is set.
class numbers : public QDialog {
    Q_OBJECT
public:
    // Return and Escape act as the buttons do.
    void accept() override { OKButton(); }
    void reject() override { CancelButton(); }
    numbers();
    void awakeFromNib();
    void OKButton();
    void CancelButton();

    QLineEdit *number = nullptr;
    QLabel *label = nullptr;
    double input_number = 0;
    QString input_label;
    std::optional<QString> input_text;
    int16_t xp = 0, yp = 0; // the window's top-left corner on the screen
};

// One line of text; the window is placed only when xp is above 0 (its bottom-left corner at xp, yp).
class txtinput : public QDialog {
    Q_OBJECT
public:
    // Return and Escape act as the buttons do.
    void accept() override { OKButton(); }
    void reject() override { CancelButton(); }
    txtinput();
    void awakeFromNib();
    void OKButton();
    void CancelButton();

    QLineEdit *number = nullptr;
    QLabel *label = nullptr;
    QString input_value;
    QString input_label;
    int16_t xp = 0, yp = 0;
    int16_t result = 0;
};

class GoToLine : public QDialog {
    Q_OBJECT
public:
    // Return and Escape act as the buttons do.
    void accept() override { OKButton(); }
    void reject() override { CancelButton(); }
    GoToLine();
    void awakeFromNib();
    void OKButton();
    void CancelButton();

    QLineEdit *number = nullptr;
    double input_number = 0;
    int16_t result = 0;
};

// The subject data of `userinfo`; with `userconfig` 0 only the identifier can be edited, yet OK stores
// every field as shown.
class userdata : public QDialog {
    Q_OBJECT
public:
    // Return and Escape act as the buttons do.
    void accept() override { OKBUtton(); }
    void reject() override { CancelButton(); }
    userdata();
    void awakeFromNib();
    void OKBUtton();
    void CancelButton();

    QLineEdit *userid = nullptr, *subcode1 = nullptr, *subcode2 = nullptr, *nname = nullptr, *vname = nullptr,
              *age = nullptr;
    QButtonGroup *gender = nullptr, *school = nullptr;
};

// The openers. FNUM: the number entered, or the preset after Cancel. GSTR: the text entered, empty after
// Cancel. x, y are screen coordinates of the top-left corner.
double ask_number(const QString &label, double preset, int x, int y);
QString ask_text(const QString &label, const QString &preset, int x, int y);
// The one-line text dialog (the TCP address of the port menu): the text after OK, nothing after Cancel.
std::optional<QString> ask_line(const QString &label, const QString &preset, int x = 0, int y = 0);
// The go-to-line dialog: the line number after OK, nothing after Cancel.
std::optional<int32_t> ask_line_number();
// The subject data dialog for the USERDATA statement.
void run_userdata_dialog();
