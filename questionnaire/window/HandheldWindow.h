// The handheld window of a questionnaire run: a window of the device's size (iPad or iPod) with the
// device backdrop, the question views, the end labels, OK and BACK, and per page the controls the page
// model names, each placed at the model's frame. The widgets hold no page rules: a tap goes to the page
// model, and the widgets then show what the model holds. Closing the window by hand ends the run as a
// time-out.
#pragma once

#include "questionnaire/page_model.h"
#include "questionnaire/qdf_host.h"

#include <QPushButton>
#include <QWidget>

#include <array>
#include <vector>

class QAction;
class QLabel;
class QSlider;
class QLineEdit;

namespace qdf {

class IOSDeviceScreen;
class RoundedTextview;
class NSCButton;
class NSPickerView;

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
    // The page as the model holds it, and the views that show it (for tests and benchmarks).
    const Page &page() const { return model; }
    QWidget &backdrop();
    QPushButton &okButton() { return *ok; }
    QPushButton &backButton() { return *back; }
    RoundedTextview &questionView();
    RoundedTextview &inputView() { return *header; }
    const std::vector<QPushButton *> &segmentButtons() const { return segmentViews; }
    const std::vector<NSCButton *> &answerButtons() const { return answerViews; }
    NSPickerView *picker() const { return pickerView; }
    QLabel *questionPicture() const { return pictureView; }
    QSlider *slider() const { return sliderView; }
    QLineEdit *userIdField() const { return idField; }

private:
    // The one conversion from the page's lower-left origin to the widget's top-left one.
    void place(QWidget *w, const Frame &f) const;
    void showQuestion(RoundedTextview *view, const PageText &text, bool editable);
    void showLabels();
    void buildControls();
    void buildSegments(const QStringList &labels, const Frame &frame, double segmentWidth, int selected,
                       const std::function<void(int)> &tap, std::vector<QPushButton *> *views);
    void buildChoice();
    void buildUser();
    void buildPicker();
    // Shows what the model holds after a tap.
    void refresh();
    void dropControls();

    Page model;
    QWidget *window = nullptr; // owned
    IOSDeviceScreen *screen = nullptr;
    RoundedTextview *iheader = nullptr;
    RoundedTextview *header = nullptr;
    std::array<QLabel *, 4> labelViews{}; // left, ileft, iright, right
    QPushButton *ok = nullptr;
    QPushButton *back = nullptr;
    QAction *okKey = nullptr; // Return and Enter
    QWidget *gswitch = nullptr;
    std::array<QPushButton *, 2> switchViews{};
    QWidget *controls = nullptr; // the page's own controls; replaced at every clearing
    std::vector<QPushButton *> segmentViews;
    std::vector<NSCButton *> answerViews;
    QLabel *pictureView = nullptr;
    QSlider *sliderView = nullptr;
    QLineEdit *idField = nullptr;
    QLineEdit *ageField = nullptr;
    std::vector<QPushButton *> genderViews;
    NSPickerView *pickerView = nullptr;
    bool inputPage = false;
};

} // namespace qdf
