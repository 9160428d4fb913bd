// The voltage-divider calculator: searches a list of standard resistor values for the first
// combination that makes a resistance (three in parallel, or two parallel pairs in series) or a divider
// ratio (two parallel pairs) within a tolerance. Its texts are German whatever the language setting.
// The search is a plain function beside the dialog.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QButtonGroup;
class QLabel;
class QLineEdit;

namespace resistors {

// The table: entry 0 stands for an open position ("nu", not used), entries 1 to n the file's values.
constexpr uint32_t NOT_USED = 4294967295u;
constexpr int TABLE_SIZE = 200;
constexpr int MAX_VALUES = TABLE_SIZE - 2;
std::vector<uint32_t> table(const std::vector<uint32_t> &values);

// The values of a standard-value file, one integer (ohms) per line, read from the line's start ("100 ohm"
// is 100), at most MAX_VALUES; lines whose number is not a resistance the table can hold are passed over.
// Nothing when the file cannot be read.
std::optional<std::vector<uint32_t>> readValues(const QString &path);

// A field's number; a decimal comma is a point.
double fieldValue(const QString &text);

// The four result lines (an empty line is hidden).
using Lines = std::array<QString, 4>;
// mode 0: three in parallel, 1: two parallel pairs in series, 2: divider of two parallel pairs.
Lines calculate(int mode, const std::vector<uint32_t> &values, double targetKOhm, double percent, double u1, double u2);

} // namespace resistors

class divider : public QDialog {
    Q_OBJECT
public:
    divider();
    void accept() override {}
    void reject() override { ExitButton(); }

    void awakeFromNib();
    void setmode(int row);
    void setxmode();
    void RecalcButton();
    void ExitButton();

    QLineEdit *fname = nullptr, *sollwert = nullptr, *sollproz = nullptr, *inputv = nullptr, *outputv = nullptr;
    QLabel *sollwertl = nullptr, *inputvl = nullptr, *outputvl = nullptr, *sollwl = nullptr;
    QButtonGroup *mode = nullptr;
    std::array<QLabel *, 4> fr{};
};

// The calculation mode, kept while the program runs.
extern int16_t xmode;

// Opens the calculator (the hidden item of the recorder menu) as a window of its own beside whatever runs:
// it returns at once, and a script that runs goes on.
void run_divider();
