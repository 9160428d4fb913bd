// The handheld window of a questionnaire run: the question text, the page's controls and the OK and BACK
// buttons, in a window of the device's size. The pages are plain: a column of answer buttons, a row of
// segments or a slider, a text field, a number or time field, the user-data form; each leaves its answer
// in the page results for the runner.
#pragma once

#include "questionnaire/qdf_host.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QSpinBox;
class QTimeEdit;

namespace qdf {

class HandheldWindow : public PageDisplay {
public:
    HandheldWindow();
    ~HandheldWindow() override;

    void openWindow(const DeviceWindow &window) override;
    void closeWindow() override;
    void setBackShown(bool shown) override;
    bool backShown() const override;
    void clritems() override;
    void setPopup(const ChoicePage &page) override;
    QString setASKView(int kind, const QString &header, const QString &scale, const QString &left, const QString &right,
                       int16_t time) override;
    void setTimeSelect(int16_t header, int16_t kind) override;

    QWidget &widget() { return *window; }

private:
    void setQuestion(const QString &text, bool fillFields);
    QWidget *newControls();
    void segmentRow(const QStringList &labels);

    QWidget *window = nullptr; // owned; deleted with the object
    QLabel *question = nullptr;
    QVBoxLayout *controlsLayout = nullptr;
    QWidget *controls = nullptr;
    QPushButton *ok = nullptr;
    QPushButton *back = nullptr;
    QLineEdit *inputField = nullptr;
    QSpinBox *numberField = nullptr;
    QTimeEdit *timeField = nullptr;
    QString typed;          // the input page's text, kept when its controls are cleared
    bool pickerUp = false;  // a time or number page waits to be read
    uint16_t pickerValue = 0;
};

} // namespace qdf
