// The page rules of the handheld window, without widgets: what a page shows (texts, fonts, alignment,
// frames, segments, answer titles, picker digits, whether OK is up) and how it answers the participant's
// taps, leaving the answer in the page results. The window's widgets draw a `Page` and pass taps to it;
// the headless pages of qdfrun and the tests drive the same `Page`, so a scripted run hands back exactly
// what the widgets would.
#pragma once

#include "questionnaire/qdf_host.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace qdf {

// A rectangle of the page in points: x, y of its lower-left corner with the origin at the page's
// lower-left corner, as the handheld screen counts them.
struct Frame {
    int x = 0, y = 0, w = 0, h = 0;
    // The y of its top edge counted down from the top of a page `pageHeight` high: the one conversion
    // to the top-left origin of the widgets.
    int top(int pageHeight) const { return pageHeight - y - h; }
    bool operator==(const Frame &) const = default;
};

enum class Align { Left, Centre, Right };

// One text view of the page.
struct PageText {
    QString text;
    Frame frame;
    int font = 0;
    bool bold = false;
    Align align = Align::Left;
    bool shown = false;
};

enum class PageKind { None, Choice, Scale, Slider, User, Message, Input, Picker };

// Picker modes.
enum PickerMode : int16_t {
    NSDatePickerModeCountDownTimer = 0, // a duration: hour tens, hour units, minute tens, minute units
    NSDatePickerModeTime = 1,           // a time of day, the same four digits
    NSNumberMode2 = 2,                  // two digits
    NSNumberMode4 = 3,                  // four digits
};

// The four-digit stepper picker of time and number pages. In the two time modes the digits are hours
// and minutes, and every time 00:00 to 23:59 can be set: the hour-units digit runs 0-9 below 20 and
// 0-3 at 2x. The steppers wrap at their ends, like the device's digit wheels.
struct Picker {
    static constexpr int WIDTH = 300;
    static constexpr int HEIGHT = 150;

    int16_t mode = NSNumberMode4;
    std::array<int, 4> digits{}; // thousands to units

    // The highest value of digit `column` (0 thousands .. 3 units) as the other digits stand.
    int high(int column) const;
    // A stepper press: digit `column` one up (delta 1) or down (-1), wrapping at its ends.
    void step(int column, int delta);
    // The digits as a four-digit number.
    uint16_t number() const;
    // The value read back: hour x 256 + minute in time mode, otherwise the number.
    uint16_t value() const;
    // Sets all four digits when each is in its range; false leaves them unchanged.
    bool setDigits(const std::array<int, 4> &d);

private:
    void fitHourUnits();
};

struct ChoiceButton {
    QString title;   // as shown: blank prefix and markers included
    QString picture; // the two characters of its "thumb" picture, empty without one
    bool chosen = false;
    Frame frame;
};

// The user-data form.
struct UserForm {
    Frame idCaption, genderCaption, ageCaption; // "USER-ID:", "Geschlecht", "Alter"
    Frame id, gender, age;
    int font = 0;          // of the two text fields
    QString idText;        // the id field as the page is built
    QString ageText;       // "%2d" of the age
    int gender_selected = -1;
};

class Page {
public:
    // The device the pages are built for (set when the window opens).
    DeviceWindow device;

    // `setASKView:::::` through `c_setASKView_utf` for the kinds 7, 99, 98, 0 and -1 (the text as the
    // runner holds it: its header label is removed and its data fields filled in here).
    void buildAsk(int kind, const QString &text, const QString &scale, const QString &left, const QString &right);
    // `setPopup:` through `c_setPopup_utf`.
    void buildChoice(const ChoicePage &choice);
    // `setTimeSelect::` through `c_setTimeSelect`: builds the picker page, or, with a picker up, reads it
    // into `selected_mins` and takes it down.
    void timeSelect(const QString &text, int16_t kind);
    // `clritems`: removes the page's controls; the typed text and an open picker stay.
    void clear();

    // The participant's acts. Each returns false (changing nothing) when the page has no such control.
    bool tapSegment(int index);
    bool moveSlider(int position); // 0 .. 100
    bool tapAnswer(int index);
    bool tapGender(int index);
    bool typeUserId(const QString &text);
    bool typeAge(const QString &text);
    bool typeText(const QString &text);
    bool stepDigit(int column, int delta);
    bool setPicker(const std::array<int, 4> &digits);
    bool tapSwitch(bool plus);

    PageKind kind = PageKind::None;
    PageText question;       // the question area (`header`, or `iheader` on input, choice and picker pages)
    bool ok = true;          // OK shown and enabled
    QString okTitle = QStringLiteral("OK");
    Frame okFrame, backFrame;

    // Scale pages.
    QStringList segments;
    int selectedSegment = -1;
    Frame control;           // the segment row or the slider
    int segmentWidth = 0;
    // Slider pages.
    int sliderPosition = 50;
    // The end labels: left, ileft, iright, right.
    std::array<PageText, 4> labels;
    // Input pages: the field and its text (kept until the next input page).
    Frame inputFrame;
    QString typed;
    // The user-data form.
    UserForm user;
    // Choice pages.
    std::vector<ChoiceButton> answers;
    QString questionPicture; // two characters, empty without a picture
    Frame pictureFrame;
    QString prefix;          // " ", or "" with centred titles
    bool titlesCentred = false;
    int most = 1;
    // Picker pages.
    bool pickerUp = false;   // a picker page waits to be read
    bool pickerShown = false;
    int pickerKind = 0;      // the low three bits of the command's number
    Picker picker;
    Frame pickerFrame;
    // The plus/minus marker switch (iPad with GOP 0x400).
    bool switchShown = false;
    bool switchPlus = false;
    Frame switchFrame;

    int32_t segoffset = 0;   // the left label's number, for the slider's percent display

    // The number of picker digits shown: 4, 2 or 0.
    int pickerDigits() const;
    // Indexes of the chosen answers.
    std::vector<int> chosenAnswers() const;

private:
    void setEndLabels(const QString &left, const QString &right, int yP);
    void choose(size_t index);
    void unchoose(size_t index);
};

// The path of picture "thumb" + two characters + ".png" in the questionnaire's picts folder.
QString picture_path(const QString &code);
// The width and height of a PNG file from its header; 0 x 0 when it is missing or not a PNG.
std::array<int, 2> png_size(const QString &path);

// The lines of `qdfrun --pages`: the window, then one per page built, as compact JSON.
QByteArray window_json(const DeviceWindow &window);
QByteArray page_json(const Page &page);

} // namespace qdf
