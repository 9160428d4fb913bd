/*
 * Models one questionnaire page as plain data, without widgets. A build method clears the page and
 * fills in texts, frames and the preselection from the command's texts and the current parameters;
 * the tap, move and type methods then change it as the participant would. They return false and
 * change nothing when the act does not fit the page, and otherwise leave the answer in variables
 * such as segindex, multiselect and user_age_val. The device must be set before a page is built,
 * because the frames are computed from its size. The JSON functions at the end describe the window
 * and the finished page.
 */
#include "questionnaire/page_model.h"

#include "questionnaire/ParseUTF8.h"
#include "questionnaire/QDFExecute.h"
#include "questionnaire/own_files.h"
#include "questionnaire/page_text.h"
#include "engine/script_file.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace qdf {

namespace {

// GOP bits the pages read.
constexpr uint16_t MOPT_PRESELECT = 0x80;  // preselection from PSEL
constexpr uint16_t MOPT_SWITCH = 0x400;    // marker switch on iPad; slider value shown; time pages at 22:00
constexpr uint16_t MOPT_SLIDERVAL = 0x2000; // slider value shown
// Option bits.
constexpr uint16_t OPT_CENTRED_TITLES = 0x08;
constexpr uint16_t OPT_CENTRE = 0x10;
constexpr uint16_t OPT_NO_OK_ON_TIMED = 0x200;
// As a preselection this means that nothing is chosen, and OK stays down until the participant
// acts.
constexpr int NO_PRESELECTION = 99;

QString twoDigits(const QString &text, qsizetype from)
{
    return text.mid(from, 2);
}

} // namespace

// ----- The picker -----

int Picker::high(int column) const
{
    // The limit of the hour units depends on the tens now shown: 9 after 0 or 1, but 3 after 2, so
    // the hours end at 23. The countdown mode has the same limits as the time of day.
    switch (mode) {
    case NSDatePickerModeCountDownTimer:
    case NSDatePickerModeTime: {
        static constexpr int highs[4] = {2, 9, 5, 9};
        if (column == 1 && digits[0] == 2)
            return 3;
        return highs[column];
    }
    case NSNumberMode2:
        // A two-digit number still uses four columns, with the first two held at 0.
        return column < 2 ? 0 : 9;
    default:
        return 9;
    }
}

void Picker::fitHourUnits()
{
    if ((mode == NSDatePickerModeCountDownTimer || mode == NSDatePickerModeTime) && digits[1] > high(1))
        digits[1] = high(1);
}

void Picker::step(int column, int delta)
{
    if (column < 0 || column > 3)
        return;
    // A step past one end lands on the other, whatever its size, and nothing is carried to the
    // next column: minutes 59 with the units stepped up become 50.
    const int top = high(column);
    int &d = digits[size_t(column)];
    d += delta;
    if (d > top)
        d = 0;
    else if (d < 0)
        d = top;
    // Moving the hour tens to 2 takes a units digit above 3 down with it: 27 o'clock cannot be set.
    fitHourUnits();
}

uint16_t Picker::number() const
{
    return uint16_t(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3]);
}

uint16_t Picker::value() const
{
    // A time is packed with the hour in the high byte and the minutes in the low one: 22:30 gives
    // 22 * 256 + 30 = 5662. The countdown mode returns its digits as a decimal number instead, so
    // 01:30 gives 130.
    if (mode == NSDatePickerModeTime)
        return uint16_t((digits[0] * 10 + digits[1]) * 256 + digits[2] * 10 + digits[3]);
    return number();
}

bool Picker::setDigits(const std::array<int, 4> &d)
{
    // The new digits are tried on a copy because the limit of the hour units depends on the new
    // tens, not on those shown: 19:30 is accepted while the picker stands at 22:00. Digits that
    // are refused, such as 29:00, leave the picker unchanged.
    Picker probe = *this;
    probe.digits = d;
    for (int c = 0; c < 4; ++c)
        if (d[size_t(c)] < 0 || d[size_t(c)] > probe.high(c))
            return false;
    digits = d;
    return true;
}

// ----- Building pages -----

void Page::clear()
{
    // The picker, pickerUp and the typed text are left alone. timeSelect calls this first and
    // still reads the picker's value afterwards. The question is also kept; the builders replace
    // it themselves.
    const int W = device.width;
    segments.clear();
    selectedSegment = -1;
    answers.clear();
    questionPicture.clear();
    if (kind == PageKind::Slider || kind == PageKind::Scale || kind == PageKind::User || kind == PageKind::Choice)
        kind = PageKind::None;
    ok = true; // OK is normally visible: every page starts with it up
    okFrame = device.ipad ? Frame{622, device.height - 720, 100, 60} : Frame{185, device.height - 440, 100, 60};
    backFrame = device.ipad ? Frame{305, device.height - 720, 100, 60} : Frame{42, device.height - 440, 100, 60};
    // A negative ok_txt means that the questionnaire gives no title of its own.
    okTitle = params.ok_txt >= 0 ? usertext_array.value(params.ok_txt) : QStringLiteral("OK");
    for (PageText &l : labels) {
        l.text.clear();
        l.shown = false;
    }
    // The switch needs both the iPad and the GOP bit; it starts on the minus side with each page.
    switchShown = device.ipad && (mopt & MOPT_SWITCH);
    switchPlus = false;
    switchFrame = Frame{W - 110, 10, 100, 50};
}

void Page::buildAsk(int kindCode, const QString &text, const QString &scale, const QString &left, const QString &right)
{
    const bool ipad = device.ipad;
    const int W = device.width, H = device.height;
    // The kind code picks the page: 0 is a message, -1 a text input, 98 the user data and 99 a
    // slider; other codes are scales.
    const bool message = kindCode == 0;
    const bool input = kindCode == -1;
    // `input_utf` removes the header label before `c_setASKView_utf` removes it again.
    QString shown = stripheader_utf(input ? stripheader_utf(text) : text);
    shown = str_insert_data_utf(shown);

    segindex = 0;
    segoffset = 0;
    // This must come before the segments, labels and OK are set below, since it resets them all.
    clear();
    or_result = 0;
    int yP = ipad ? 420 : 250;
    // An input page goes on with k at 0, like a message, and so gets no control and no
    // preselection.
    int k = input ? 0 : kindCode;

    kind = message ? PageKind::Message : input ? PageKind::Input : k == 98 ? PageKind::User : PageKind::Scale;
    bool segmented = false;
    if (k == 98) {
        // the user-data form below
    } else if (!scale.isEmpty() && k == 99) {
        // A slider needs a scale text, though its content is not read; code 99 with an empty one
        // stays a scale page without segments.
        kind = PageKind::Slider;
    } else if (!scale.isEmpty() && k != 0) {
        if (scale.at(0) == u':') {
            const QStringList pieces = scale.split(u':');
            // The text starts with a colon, so the first piece is empty and is dropped: ":no:yes"
            // gives "no" and "yes".
            segments = pieces.mid(1);
            k = int(pieces.size());
        } else {
            // Without a leading colon the text is cut into pairs of characters, and an odd one at
            // the end is dropped: "12345" gives "12" and "34".
            for (qsizetype i = 0; i + 1 < scale.size(); i += 2)
                segments << scale.mid(i, 2);
            k = int(segments.size());
            // A scale of two segments takes the end texts as its titles when both are given.
            if (k == 2 && !left.isEmpty() && !right.isEmpty())
                segments = {left, right};
        }
        segmented = true;
    } else if (scale.isEmpty() && k == 7) {
        segments = {QStringLiteral("-3"), QStringLiteral("-2"), QStringLiteral("-1"), QStringLiteral("0"),
                    QStringLiteral("+1"), QStringLiteral("+2"), QStringLiteral("+3")};
        segmented = true;
    }

    ok = true;
    // A message with a time limit can be set to offer no OK at all.
    if (message && (params.options & OPT_NO_OK_ON_TIMED) && params.ptimeout != 0)
        ok = false;

    if (k != 0) {
        // By default the middle is chosen: seven segments give index 3, the "0" of the built-in
        // scale.
        int sel = k / 2;
        if (mopt & MOPT_PRESELECT) {
            // The value is tested as a signed byte, so 255 counts as negative and becomes 0. The
            // value 99 passes through and lies beyond the last segment of an ordinary scale, which
            // leaves none selected.
            sel = int8_t(params.praesel) < 0 ? 0 : params.praesel;
            if (params.praesel == NO_PRESELECTION)
                ok = false;
        }
        segindex = sel;
        yP += 40;
        control = Frame{20, H - yP - 40, W - 40, 40};
        if (segmented) {
            const int n = int(segments.size());
            // The width left by the margins is shared out after n + 1 pixels are taken off for the
            // gaps: a 320 wide page with 7 segments gives (280 - 8) / 7 = 38. The division is
            // sound because a scale text that yields no segment has k at 0 and does not get here.
            segmentWidth = (W - 40 - n - 1) / n;
            selectedSegment = sel < n ? sel : -1;
        }
        if (kind == PageKind::Slider) {
            // A slider with a width of its own is centred: 200 on a 320 wide page starts at 20 +
            // (280 - 200) / 2 = 60.
            if (params.cssiz != 0)
                control = Frame{20 + ((W - 40) - params.cssiz) / 2, H - yP - 40, params.cssiz, 40};
            // A slider starts in the middle whatever the preselection says; that only decides
            // whether OK is up.
            sliderPosition = 50;
            segindex = 50;
        }
    } else if (segmented) {
        // A one-character scale text names no segment: the page keeps only its texts.
        segments.clear();
    }

    uint16_t flags = 0;
    question = PageText{};
    if (input) {
        question.text = shown;
        question.frame = ipad ? Frame{20, H - 185, W - 40, 135} : Frame{20, H - 95, W - 40, 45};
        question.font = params.cifsize ? params.cifsize : (ipad ? 28 : 14);
        question.shown = true;
        inputFrame = ipad ? Frame{20, H - 290, W - 40, 100} : Frame{20, H - 230, W - 40, 130};
        typed.clear();
        // With a minimum length, OK stays down on the iPad until enough has been typed.
        if (ipad)
            ok = keyboardminchars == 0;
    } else {
        const int d = message ? (ipad ? 500 : 300) : kind == PageKind::User ? (ipad ? 130 : 80) : (ipad ? 300 : 180);
        question.frame = Frame{20, H - 50 - d, W - 40, d};
        // This call comes first because it sets the flags that the alignment and the weight are
        // read from.
        question.text = get_txt_format(shown, flags);
        question.align = ((params.options & OPT_CENTRE) || (flags & TXT_CENTRE)) ? Align::Centre : Align::Left;
        question.bold = flags & TXT_BOLD;
        // A size given by the questionnaire wins; otherwise an iPad text of more than 511
        // characters, counted before formatting, drops from 28 to 20.
        question.font = params.cfsize ? params.cfsize : (ipad ? (shown.size() > 511 ? 20 : 28) : 18);
        question.shown = !shown.isEmpty();
    }

    if (kind == PageKind::User) {
        // The -1 of a value not yet given is replaced by one the form can show: gender 3 selects
        // neither side, and the age reads 0.
        if (user_gender_val == -1)
            user_gender_val = 3;
        if (user_age_val == -1)
            user_age_val = 0;
        const int c = W / 2;
        const int x = ipad ? c : c - 50, h = ipad ? 40 : 28, cw = ipad ? 100 : 90;
        const int yId = ipad ? H - 250 : H - 168, yGender = ipad ? H - 310 : H - 203, yAge = ipad ? H - 370 : H - 238;
        user.idCaption = Frame{c - 150, yId, cw, h};
        user.genderCaption = Frame{c - 150, yGender, cw, h};
        user.ageCaption = Frame{c - 150, yAge, cw, h};
        user.id = Frame{x, yId, ipad ? 180 : 150, h};
        user.gender = Frame{x, yGender, ipad ? 250 : 200, h};
        user.age = Frame{x, yAge, 80, h};
        user.font = ipad ? 30 : 20;
        user.ageText = QString::asprintf("%2d", int(user_age_val));
        user.idText = user_id_text; // the run's id as the runner left it, empty until one is given
        // Values other than 0 and 1 leave both sides unselected.
        user.gender_selected = (user_gender_val == 0 || user_gender_val == 1) ? user_gender_val : -1;
    } else {
        setEndLabels(left, right, yP);
    }
}

void Page::setEndLabels(const QString &left, const QString &right, int yP)
{
    const bool ipad = device.ipad;
    const int w = ipad ? 246 : 70;
    const int y = device.height - 50 - (yP - 60);
    const int font = ipad ? 20 : 16;
    PageText &l = labels[0], &il = labels[1], &ir = labels[2], &r = labels[3];
    for (PageText *t : {&l, &il, &ir, &r}) {
        *t = PageText{};
        t->font = font;
    }
    // The row has four columns of width w. A colon splits an end text between the outer and the
    // inner column, so "low:fairly" puts "low" at the edge and "fairly" beside it. With no colon,
    // or with one at the very start, the whole text takes both columns.
    const qsizetype lc = left.indexOf(u':');
    if (lc <= 0) {
        l.text = left;
        l.frame = Frame{20, y, 2 * w, 50};
        l.align = Align::Left;
    } else {
        l.text = left.left(lc);
        l.frame = Frame{20, y, w, 50};
        l.align = Align::Centre;
        il.text = left.mid(lc + 1);
        il.frame = Frame{20 + w, y, w, 50};
        il.align = Align::Centre;
    }
    // On the right the order is mirrored: the part before the colon is the inner one and the part
    // after it stands at the edge.
    const qsizetype rc = right.indexOf(u':');
    if (rc <= 0) {
        r.text = right;
        r.frame = Frame{20 + 2 * w, y, 2 * w, 50};
        r.align = Align::Right;
    } else {
        ir.text = right.left(rc);
        ir.frame = Frame{20 + 2 * w, y, w, 50};
        ir.align = Align::Centre;
        r.text = right.mid(rc + 1);
        r.frame = Frame{20 + 3 * w, y, w, 50};
        r.align = Align::Centre;
    }
    for (PageText *t : {&l, &il, &ir, &r})
        t->shown = !t->text.isEmpty();
    // The outer left text also gives the number from which the scale counts: with "10" there, a
    // slider at 50 displays 60 %.
    segoffset = int_value(l.text);
}

void Page::buildChoice(const ChoicePage &choice)
{
    const bool ipad = device.ipad;
    const int W = device.width, H = device.height;
    or_result = 0;
    clear();
    kind = PageKind::Choice;
    // The count is clamped because each answer needs an entry in the command's store and a bit in
    // multiselect.
    const int n = std::clamp<int>(choice.count, 0, QDF_MAXANSWERS);
    const int sel = choice.preselection;
    most = choice.most;
    // Only 99 takes OK down; another number that matches no answer chooses nothing and leaves OK
    // up.
    ok = sel != NO_PRESELECTION;

    const int hq = ipad ? 100 : 65, y0 = ipad ? 155 : 120, p = ipad ? 60 : 32;
    QString text = stripheader_utf(choice.header);
    question = PageText{};
    if (text.startsWith(u'!')) {
        // "!07How?" shows picture 07 and the question "How?".
        questionPicture = twoDigits(text, 1);
        text = text.mid(3);
        const std::array<int, 2> size = png_size(picture_path(questionPicture));
        // The picture is scaled to the height of the question row: 200 by 100 pixels in a row of
        // 65 become 130 wide. A picture that cannot be read has width 0, and the question then
        // takes the full row.
        const int xs = size[1] > 0 ? int(double(hq) / size[1] * size[0]) : 0;
        pictureFrame = Frame{5, H - 45 - hq, xs, hq};
        question.frame = Frame{xs + 5, H - 45 - hq, W - 10 - xs, hq};
    } else {
        question.frame = Frame{5, H - 45 - hq, W - 10, hq};
    }
    uint16_t flags = 0;
    question.text = get_txt_format(text, flags);
    question.font = params.cfsize ? params.cfsize : 16;
    question.bold = flags & TXT_BOLD;
    question.align = ((params.options & OPT_CENTRE) || (flags & TXT_CENTRE)) ? Align::Centre : Align::Left;
    question.shown = true;

    multiselect = 0;
    segindex = 0;
    titlesCentred = params.options & OPT_CENTRED_TITLES;
    prefix = titlesCentred ? QString() : QStringLiteral(" ");
    // This is the width of one of two columns: 153 on a 320 wide page, with the right one starting
    // at 162.
    const int cw = int((W - 10) * 0.5 - 2);
    for (int i = 0; i < n; ++i) {
        ChoiceButton b;
        if (n <= 8) {
            // Up to eight answers stand in one column. The y values shrink from answer to answer,
            // as y counts up from the bottom edge.
            b.frame = Frame{20, H - (y0 + i * p) - (p - 2), W - 40, p - 2};
        } else {
            // With nine or more, the ninth answer starts the right column in row 0.
            const int row = i % 8;
            b.frame = Frame{i < 8 ? 5 : cw + 9, H - (y0 + row * p) - (p - 2), cw, p - 2};
        }
        // Without a command the buttons are still built, with empty answers.
        const QString answer = choice.command ? usertext_array.value(choice.command->STORE.ANSWER[i]) : QString();
        if (i == sel) {
            b.chosen = true;
            segindex = sel;
            multiselect |= uint16_t(1u << i);
            b.title = prefix + u'<' + answer + u'>';
        } else {
            b.title = prefix + answer;
        }
        // `buttonimage:Text:`: "!" at position 0 or 1 names the picture to the right of the title.
        const qsizetype bang = b.title.startsWith(u'!') ? 0 : (b.title.size() > 1 && b.title.at(1) == u'!') ? 1 : -1;
        if (bang >= 0) {
            b.picture = twoDigits(b.title, bang + 1);
            // The marker and its two digits go and one blank stays, whether or not the title had a
            // prefix: both "!07Yes" and " !07Yes" become " Yes".
            b.title = u' ' + b.title.mid(bang + 3);
        }
        answers.push_back(b);
    }
}

void Page::timeSelect(const QString &text, int16_t kindCode)
{
    const bool ipad = device.ipad;
    const int W = device.width, H = device.height;
    clear();
    or_result = 0;
    ok = params.praesel != NO_PRESELECTION;
    // The first call puts the picker up; the next one finds it up, stores its value, or 0 when no
    // digits were shown, and takes it down. Text and kind are not used then.
    if (pickerUp) {
        selected_mins = pickerShown ? picker.value() : 0;
        pickerUp = false;
        pickerShown = false;
        kind = PageKind::None;
        return;
    }
    kind = PageKind::Picker;
    // The low three bits are the picker's kind and 0x10 is a layout bit, so 0x11 on an iPad is a
    // time picker with the question in the left half.
    pickerKind = kindCode & 7;
    question = PageText{};
    if (!ipad)
        question.frame = Frame{5, H - 110, W - 10, 65};
    else if (kindCode & 0x10)
        question.frame = Frame{5, H - 545, W / 2, 500};
    else
        question.frame = Frame{5, H - 145, W - 10, 100};
    // `form_iheader:`
    uint16_t flags = 0;
    question.text = get_txt_format(stripheader_utf(text), flags);
    question.font = params.cfsize ? params.cfsize : 16;
    question.bold = flags & TXT_BOLD;
    question.align = ((params.options & OPT_CENTRE) || (flags & TXT_CENTRE)) ? Align::Centre : Align::Left;
    question.shown = true;

    const int o = ipad ? 155 : 120;
    pickerFrame = Frame{(W - Picker::WIDTH) / 2, H - 165 - o, Picker::WIDTH, Picker::HEIGHT};
    picker = Picker{};
    // Kinds 6 and 7 show only the question; no digits can be set on them.
    pickerShown = pickerKind <= 5;
    switch (pickerKind) {
    case 0:
        picker.mode = NSDatePickerModeCountDownTimer;
        break;
    case 1:
        // 22:00 with GOP 0x400, else midnight; the steppers start on the time shown.
        picker.mode = NSDatePickerModeTime;
        if (mopt & MOPT_SWITCH)
            picker.digits = {2, 2, 0, 0};
        break;
    case 2:
        picker.mode = NSNumberMode4;
        break;
    default:
        picker.mode = NSNumberMode2;
        break;
    }
    pickerUp = true;
}

// ----- The participant's acts -----

bool Page::tapSegment(int index)
{
    if ((kind != PageKind::Scale) || index < 0 || index >= segments.size())
        return false;
    selectedSegment = index;
    // The answer is the position and not the title: tapping "-3" on the built-in scale gives 0.
    segindex = index;
    ok = true;
    return true;
}

bool Page::moveSlider(int position)
{
    if (kind != PageKind::Slider || position < 0 || position > 100)
        return false;
    sliderPosition = position;
    segindex = position;
    ok = true;
    if (mopt & (MOPT_SWITCH | MOPT_SLIDERVAL)) {
        // The value takes over the inner left label, at the height of the outer one, and replaces
        // any text that stood there.
        PageText &display = labels[1];
        display.text = QString::asprintf("%ld %%", long(segoffset + segindex));
        display.frame = Frame{device.width / 2 - 50, labels[0].frame.y, 100, 50};
        display.align = Align::Right;
        display.font = 28;
        display.shown = true;
    }
    return true;
}

void Page::choose(size_t i)
{
    ChoiceButton &b = answers[i];
    b.chosen = true;
    // The marks go in behind the prefix, so " Yes" becomes " <Yes>". The caller makes sure that
    // the answer is not chosen yet, or it would get a second pair.
    b.title = prefix + u'<' + b.title.mid(prefix.size()) + u'>';
    segindex = int32_t(i);
    multiselect |= uint16_t(1u << i);
}

void Page::unchoose(size_t i)
{
    ChoiceButton &b = answers[i];
    b.chosen = false;
    // The two marks are looked for separately because a picture title may have lost its opening
    // one: with centred titles a preselected "<!07Yes>" is built as " Yes>".
    if (b.title.mid(prefix.size()).startsWith(u'<'))
        b.title.remove(prefix.size(), 1);
    if (b.title.endsWith(u'>'))
        b.title.chop(1);
    // segindex is not touched, so it keeps the last answer chosen even when that one is taken
    // back.
    multiselect &= uint16_t(~(1u << i));
}

bool Page::tapAnswer(int index)
{
    if (kind != PageKind::Choice || index < 0 || size_t(index) >= answers.size())
        return false;
    const size_t i = size_t(index);
    const int chosen = int(std::count_if(answers.begin(), answers.end(), [](const ChoiceButton &b) { return b.chosen; }));
    if (most == 1) {
        // One answer: the last tap wins.
        for (size_t j = 0; j < answers.size(); ++j)
            if (answers[j].chosen)
                unchoose(j);
        // The loop has also unchosen this answer if it was the chosen one, so a repeated tap
        // leaves a single pair of marks.
        choose(i);
    } else if (answers[i].chosen) {
        unchoose(i);
    } else if (chosen < most) {
        choose(i);
    } // else the maximum is reached: the tap changes nothing
    // OK comes up after a tap that changes nothing too, and stays up when the last answer is
    // unchosen.
    ok = true;
    return true;
}

bool Page::tapGender(int index)
{
    if (kind != PageKind::User || index < 0 || index > 1)
        return false;
    user.gender_selected = index;
    user_gender_val = int16_t(index);
    segindex = index;
    ok = true;
    return true;
}

namespace {
// The typing rule of the text fields: on iPad with a minimum length, OK comes up one character short of
// the minimum.
bool longEnough(const Page &page, const QString &text)
{
    // With a minimum of 5, four characters are enough. The callers only raise OK on this result,
    // so deleting text does not take it down again.
    return keyboardminchars != 0 && page.device.ipad && character_count(text) >= keyboardminchars - 1;
}
} // namespace

bool Page::typeUserId(const QString &text)
{
    if (kind != PageKind::User)
        return false;
    // The field as it stands, an erased one too: the runner takes it at OK, so an id typed and erased
    // again never names a participant's files.
    user_id_text = text;
    if (longEnough(*this, question.text))
        ok = true;
    return true;
}

bool Page::typeAge(const QString &text)
{
    if (kind != PageKind::User)
        return false;
    // The field keeps the text as typed, while the number is read from it separately.
    user.ageText = text;
    // An emptied field holds no age: 0, as a field without digits.
    user_age_val = int16_t(int_value(text));
    if (longEnough(*this, question.text))
        ok = true;
    return true;
}

bool Page::typeText(const QString &text)
{
    if (kind != PageKind::Input)
        return false;
    typed = text;
    if (longEnough(*this, typed))
        ok = true;
    return true;
}

bool Page::stepDigit(int column, int delta)
{
    if (kind != PageKind::Picker || !pickerShown || column < 0 || column > 3)
        return false;
    ok = true; // `userio:` comes first
    picker.step(column, delta);
    return true;
}

bool Page::setPicker(const std::array<int, 4> &digits)
{
    // The digits are tried last, so a refused setting leaves both the picker and OK as they were.
    if (kind != PageKind::Picker || !pickerShown || !picker.setDigits(digits))
        return false;
    ok = true;
    return true;
}

bool Page::tapSwitch(bool plus)
{
    if (!switchShown)
        return false;
    switchPlus = plus;
    // The switch alone does not bring OK up; it only sets or clears 0x80 for the answer.
    or_result = plus ? 0x80 : 0;
    return true;
}

int Page::pickerDigits() const
{
    if (!pickerShown)
        return 0;
    return picker.mode == NSNumberMode2 ? 2 : 4;
}

std::vector<int> Page::chosenAnswers() const
{
    // The list is in page order, not in the order of the taps.
    std::vector<int> out;
    for (size_t i = 0; i < answers.size(); ++i)
        if (answers[i].chosen)
            out.push_back(int(i));
    return out;
}

// ----- Pictures -----

QString picture_path(const QString &code)
{
    return QDir(homepath).filePath(QStringLiteral("picts/thumb") + code + QStringLiteral(".png"));
}

std::array<int, 2> png_size(const QString &path)
{
    QFile f;
    // A file that is missing, refused or no PNG gives a size of 0 by 0, which the caller takes as
    // no picture.
    if (!open_own_file(f, path, MAX_DATA_FILE_BYTES))
        return {0, 0};
    const QByteArray head = f.read(24);
    // The signature, then the IHDR chunk: length, "IHDR", width and height big-endian.
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return {0, 0};
    auto be32 = [&](int at) {
        // Each byte is made unsigned before it is shifted, since a plain char of 0x80 or more may
        // be negative and would spoil the higher bits.
        return (uint32_t(uint8_t(head[at])) << 24) | (uint32_t(uint8_t(head[at + 1])) << 16) |
               (uint32_t(uint8_t(head[at + 2])) << 8) | uint32_t(uint8_t(head[at + 3]));
    };
    const uint32_t w = be32(16), h = be32(20);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return {0, 0};
    // The cap of 1048576 keeps the later scaling within an int: a picture 1 high in a row of 100
    // comes to 104857600 at most, where an uncapped width could overflow.
    return {int(std::min<uint32_t>(w, 1u << 20)), int(std::min<uint32_t>(h, 1u << 20))};
}

// ----- The page lines -----

QByteArray window_json(const DeviceWindow &window)
{
    QJsonObject o;
    o.insert(QStringLiteral("window"), window.title);
    o.insert(QStringLiteral("width"), window.width);
    o.insert(QStringLiteral("height"), window.height);
    o.insert(QStringLiteral("centred"), window.centred);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray page_json(const Page &page)
{
    // The names are looked up by the number of the kind, so they must stay in the order of
    // PageKind.
    static const char *const names[] = {"none", "choice", "scale", "slider", "user", "message", "input", "picker"};
    QJsonObject o;
    o.insert(QStringLiteral("page"), QString::fromLatin1(names[int(page.kind)]));
    o.insert(QStringLiteral("question"), page.question.text);
    o.insert(QStringLiteral("centred"), page.question.align == Align::Centre);
    o.insert(QStringLiteral("bold"), page.question.bold);
    o.insert(QStringLiteral("font"), page.question.font);
    o.insert(QStringLiteral("ok"), page.ok);
    switch (page.kind) {
    case PageKind::Scale:
        o.insert(QStringLiteral("segments"), QJsonArray::fromStringList(page.segments));
        // No selection is written as null, which keeps it apart from segment 0.
        o.insert(QStringLiteral("selected"), page.selectedSegment >= 0 ? QJsonValue(page.selectedSegment) : QJsonValue());
        break;
    case PageKind::Choice: {
        QJsonArray titles, chosen;
        for (const ChoiceButton &b : page.answers)
            titles.append(b.title);
        // These numbers are 0-based, unlike the answer numbers of the answers script.
        for (int i : page.chosenAnswers())
            chosen.append(i);
        o.insert(QStringLiteral("answers"), titles);
        o.insert(QStringLiteral("selected"), chosen);
        break;
    }
    case PageKind::Picker:
        // This is the number of digits shown, 0 without a picker, and not their value.
        o.insert(QStringLiteral("digits"), page.pickerDigits());
        break;
    case PageKind::User:
        o.insert(QStringLiteral("id"), page.user.idText);
        o.insert(QStringLiteral("gender"), page.user.gender_selected >= 0 ? QJsonValue(page.user.gender_selected) : QJsonValue());
        o.insert(QStringLiteral("age"), page.user.ageText);
        break;
    // Slider, message and input pages have only the common fields.
    default:
        break;
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace qdf
