/*
 * Shows the questionnaire's pages in a Qt window and turns taps and typing into changes of the
 * page model. A page call builds the model, replaces the old page's controls, makes new ones from
 * the model's frames and ends in refresh, which copies the model's state into the widgets. The
 * handlers of the page controls change the model first and then call refresh as well. OK, BACK and
 * closing the window go to the global runner instead. openWindow has to come before the first
 * page, since frames are placed by the height of the device it sets.
 */
#include "questionnaire/window/HandheldWindow.h"

#include "questionnaire/QDFExecute.h"
#include "questionnaire/own_files.h"
#include "questionnaire/window/HandheldWidgets.h"
#include "engine/script_file.h"
#include "platform/Platform.h"
#include "platform/QtWindowFront.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QTimer>

namespace qdf {

namespace {

// The runner is looked up at each press and may be null, so the window keeps no pointer to a
// runner that is gone.
void answerOk()
{
    if (qdfe)
        qdfe->go_ok();
}

void answerBack()
{
    if (qdfe)
        qdfe->go_back();
}

// Ends the run as a time-out once no command is being run: a window closed while a runner message
// turns the message loop waits for the next page first.
void closedByHand()
{
    // Tested again at each 50 ms retry, since the run may have ended by itself in the meantime;
    // the retries then stop.
    if (!qdfe || !qdfe->running())
        return;
    if (!qdfe->waiting()) {
        QTimer::singleShot(50, [] { closedByHand(); });
        return;
    }
    qdfe->timerFireMethod();
}

// The device window: closing it ends the run as a time-out, so the results are written and no timer
// goes on over a page nobody sees.
class DeviceWindowWidget : public QWidget {
protected:
    void closeEvent(QCloseEvent *e) override
    {
        e->accept();
        // The zero timer lets the close event finish before the run is ended. Its callback holds
        // no pointer to the window, so it does not matter whether the window still exists by then.
        if (qdfe && qdfe->running())
            QTimer::singleShot(0, [] { closedByHand(); });
    }
};

QFont systemFont(int size, bool bold)
{
    QFont f = QGuiApplication::font();
    // Sizes are in pixels, as the page frames are. Qt does not take a pixel size of 0 or less, so
    // 1 is the least.
    f.setPixelSize(std::max(1, size));
    f.setBold(bold);
    return f;
}

Qt::Alignment alignment(Align a)
{
    switch (a) {
    case Align::Centre:
        return Qt::AlignHCenter;
    case Align::Right:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

// A picture of the picts folder, read by the rule of the questionnaire's own files (a pipe or a device
// in its place is told, never waited on); a missing one shows nothing.
QImage picture(const QString &code)
{
    QImage image;
    QFile f;
    // With no format named, Qt finds it from the content. An empty code, a failed open and
    // unreadable content all end in the null image.
    if (!code.isEmpty() && open_own_file(f, picture_path(code), MAX_DATA_FILE_BYTES))
        image.load(&f, nullptr);
    return image;
}

void paletteBackground(QWidget *w, const QColor &c)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    // Labels and plain widgets paint their background with Window, line edits with Base, so
    // setting both serves either. The text is fixed to black so that a dark system theme does not
    // put light text on the light fields.
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::Base, c);
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Text, Qt::black);
    w->setPalette(pal);
}

} // namespace

HandheldWindow::HandheldWindow() : window(new DeviceWindowWidget)
{
    // A close just hides the widget, which the next openWindow uses again; the destructor deletes
    // it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    screen = new IOSDeviceScreen(window);
    iheader = new RoundedTextview(screen);
    header = new RoundedTextview(screen);
    for (QLabel *&l : labelViews) {
        l = new QLabel(screen);
        paletteBackground(l, QColor(Qt::lightGray));
        // Questionnaire text with angle brackets is shown as written, not taken for markup.
        l->setTextFormat(Qt::PlainText);
        l->hide();
    }
    ok = new QPushButton(QStringLiteral("OK"), screen);
    back = new QPushButton(QStringLiteral("BACK"), screen);
    for (QPushButton *b : {ok, back})
        b->setFlat(false);
    // What the participant types and taps is the questionnaire's, never a script's. A key held down or a
    // double tap answers one page: the workbench's input filter gives the rest of that gesture (the key's
    // repeats, the second tap, which lands on the next page's OK) to nobody, as OK and BACK tell it. A
    // button that stays on the page (a picker's arrow) takes every tap.
    window->setProperty(platform::OWN_INPUT_PROPERTY, true);
    // OK answers the Return key (and the keypad's Enter) at once, without the button's animated press;
    // BACK has no key.
    okKey = new QAction(window);
    okKey->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    okKey->setAutoRepeat(false);
    QObject::connect(okKey, &QAction::triggered, ok, [this] {
        // click() sends the same signal as a tap, so key and button share one path. The test keeps
        // Return from answering while OK is hidden.
        if (ok->isVisible() && ok->isEnabled())
            ok->click();
    });
    window->addAction(okKey);
    QObject::connect(ok, &QPushButton::clicked, [] {
        platform::current().pressAnswered();
        answerOk();
    });
    QObject::connect(back, &QPushButton::clicked, [] {
        platform::current().pressAnswered();
        answerBack();
    });
    QObject::connect(header, &QTextEdit::textChanged, [this] {
        // header is the typing field on input pages and the question view on pages without one.
        // The flag keeps text that the program sets from reaching the model as typing.
        if (inputPage && !header->isReadOnly()) {
            model.typeText(header->toPlainText());
            refresh();
        }
    });
    gswitch = new QWidget(screen);
    for (int i = 0; i < 2; ++i) {
        auto *b = new QPushButton(i == 0 ? QStringLiteral("-") : QStringLiteral("+"), gswitch);
        b->setCheckable(true);
        // Auto-exclusive buttons exclude each other within one parent, which is why the pair has
        // gswitch to itself. Index 1 is plus.
        b->setAutoExclusive(true);
        b->setGeometry(i * 50, 0, 50, 50);
        QObject::connect(b, &QPushButton::clicked, [this, i] {
            model.tapSwitch(i == 1);
            refresh();
        });
        switchViews[size_t(i)] = b;
    }
    iheader->hide();
    header->hide();
    back->hide();
    gswitch->hide();
}

HandheldWindow::~HandheldWindow()
{
    // screen and everything on it are children of window and go with it. The other members are
    // still alive at this point, so a signal sent during the deletion finds a valid model.
    delete window;
}

QWidget &HandheldWindow::backdrop()
{
    return *screen;
}

RoundedTextview &HandheldWindow::questionView()
{
    // Choice, picker and input pages have their question in iheader; an input page needs header
    // for the typing field.
    return (model.kind == PageKind::Choice || model.kind == PageKind::Picker || model.kind == PageKind::Input) ? *iheader
                                                                                                              : *header;
}

void HandheldWindow::place(QWidget *w, const Frame &f) const
{
    // The top is worked out from the device's height, so model.device has to be set before
    // anything is placed.
    w->setGeometry(f.x, f.top(model.device.height), f.w, f.h);
}

void HandheldWindow::openWindow(const DeviceWindow &w)
{
    dropControls();
    // The picker is a child of screen, not of controls, so dropControls leaves it and it has to be
    // deleted separately.
    delete pickerView;
    pickerView = nullptr;
    model = Page{};
    model.device = w;
    model.clear();
    window->setWindowTitle(w.title);
    const QScreen *display = QGuiApplication::primaryScreen();
    const QRect s = display ? display->geometry() : QRect(0, 0, 1920, 1080);
    if (w.centred) {
        // The window covers the screen in black, the device centred in it.
        paletteBackground(window, Qt::black);
        window->setFixedSize(s.size());
        window->setGeometry(s);
        // On a 1920 by 1080 screen a device of 768 by 1024 stands at 960 - 384 = 576 and 540 - 512
        // = 28. The position is relative to window, which already starts at the screen's corner,
        // so s.x() and s.y() are not added.
        screen->setGeometry(s.width() / 2 - w.width / 2, s.height() / 2 - w.height / 2, w.width, w.height);
    } else {
        // The content's top edge 50 points below the screen's top, 10 from its left.
        paletteBackground(window, QColor(Qt::lightGray));
        window->setFixedSize(w.width, w.height);
        window->setGeometry(s.x() + 10, s.y() + 50, w.width, w.height);
        screen->setGeometry(0, 0, w.width, w.height);
    }
    iheader->hide();
    header->hide();
    for (QLabel *l : labelViews)
        l->hide();
    place(ok, model.okFrame);
    place(back, model.backFrame);
    back->hide();
    refresh();
    // The window of an earlier run that the user minimised opens normal: a participant would otherwise
    // face a blank screen until the page's time-out.
    platform::showInFront(window);
}

void HandheldWindow::closeWindow()
{
    clritems();
    // hide() sends no close event, so closing by the program does not set off the time-out meant
    // for a window closed by hand.
    window->hide();
}

void HandheldWindow::setBackShown(bool shown)
{
    back->setVisible(shown);
    back->setEnabled(shown);
}

bool HandheldWindow::backShown() const
{
    // isHidden asks about BACK itself; isVisible would also be false while the whole window is off
    // the screen.
    return back->isEnabled() && !back->isHidden();
}

void HandheldWindow::dropControls()
{
    // These lists and pointers refer to children of controls and have to be emptied with it:
    // refresh walks the lists and would otherwise touch deleted buttons.
    segmentViews.clear();
    answerViews.clear();
    genderViews.clear();
    pictureView = nullptr;
    sliderView = nullptr;
    idField = ageField = nullptr;
    delete controls;
    controls = nullptr;
}

void HandheldWindow::clritems()
{
    // The typed text and a picker outlive the clearing: the runner reads them after OK.
    model.clear();
    dropControls();
    // From here on setASKView with kind -2 answers with model.typed instead of the field's text.
    inputPage = false;
    header->setReadOnly(true);
    iheader->setReadOnly(true);
    refresh();
}

void HandheldWindow::showQuestion(RoundedTextview *view, const PageText &text, bool editable)
{
    // The picker page sets its own radius before it calls this, so it is left alone; the other
    // pages bring iheader back to 3.
    if (view == iheader && model.kind != PageKind::Picker)
        iheader->setRadius(3);
    place(view, text.frame);
    view->setReadOnly(!editable);
    view->setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    view->setFont(systemFont(text.font, text.bold));
    view->setPlainText(text.text);
    // Alignment belongs to paragraphs, so it is merged into the whole document, which has to wait
    // until the text is set.
    QTextCursor all(view->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(alignment(text.align));
    all.mergeBlockFormat(format);
    view->moveCursor(QTextCursor::Start);
    view->ensureCursorVisible();
    view->setVisible(text.shown);
}

void HandheldWindow::showLabels()
{
    for (size_t i = 0; i < 4; ++i) {
        const PageText &t = model.labels[i];
        QLabel *l = labelViews[i];
        if (!t.shown) {
            l->hide();
            continue;
        }
        place(l, t.frame);
        l->setText(t.text);
        l->setFont(systemFont(t.font, false));
        l->setAlignment(alignment(t.align) | Qt::AlignVCenter);
        l->show();
    }
}

void HandheldWindow::buildSegments(const QStringList &labels, const Frame &frame, double segmentWidth, int selected,
                                   const std::function<void(int)> &tap, std::vector<QPushButton *> *views)
{
    auto *row = new QWidget(controls);
    place(row, frame);
    // The chosen segment stands out in the device's blue with white text; the others are white.
    row->setStyleSheet(QStringLiteral("QPushButton { background: white; color: black; border: 1px solid #8e8e93; }"
                                      "QPushButton:checked { background: #007aff; color: white; border-color: #007aff; }"));
    for (qsizetype i = 0; i < labels.size(); ++i) {
        auto *b = new QPushButton(labels.at(i), row);
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setFocusPolicy(Qt::NoFocus);
        // The product is rounded, not the width, so fractions do not pile up: with a width of 33.5
        // the third segment starts at 2 * 34.5 = 69, where whole widths of 33 would put it at 68.
        b->setGeometry(int(i * (segmentWidth + 1)), 0, int(segmentWidth), frame.h);
        b->setChecked(i == selected);
        // tap is copied into the handler, since the reference ends with this call while the
        // buttons live on.
        QObject::connect(b, &QPushButton::clicked, [tap, i] { tap(int(i)); });
        views->push_back(b);
    }
    row->show();
}

void HandheldWindow::buildControls()
{
    dropControls();
    controls = new QWidget(screen);
    // controls covers the device from its corner, so a frame means the same place in it as
    // directly on screen.
    controls->setGeometry(0, 0, model.device.width, model.device.height);
    // The page's controls lie under the question views, OK, BACK and the switch; their frames do not
    // overlap, so each stays clickable.
    controls->lower();
    // Children added to a parent that already shows stay hidden until shown themselves, hence the
    // show() calls in the builders.
    controls->show();
}

QString HandheldWindow::setASKView(int kind, const QString &text, const QString &scale, const QString &left,
                                   const QString &right, int16_t)
{
    // Kind -2 asks for the typed text and builds nothing; it comes from the live field while the
    // input page stands and from the model after that.
    if (kind == -2)
        return inputPage ? header->toPlainText() : model.typed;
    model.buildAsk(kind, text, scale, left, right);
    buildControls();
    iheader->hide();
    header->hide();
    inputPage = false; // the field's text set here is no typing
    if (model.kind == PageKind::Input) {
        showQuestion(iheader, model.question, false);
        PageText field;
        field.frame = model.inputFrame;
        field.font = params.cfsize ? params.cfsize : (model.device.ipad ? 28 : 18);
        field.shown = true;
        showQuestion(header, field, true);
        // Set after the field is filled: showQuestion makes it editable before setting its text,
        // so at that moment this flag alone holds the textChanged handler back.
        inputPage = true;
        header->setFocus();
    } else {
        showQuestion(header, model.question, false);
    }
    if (!model.segments.isEmpty())
        buildSegments(model.segments, model.control, model.segmentWidth, model.selectedSegment,
                      [this](int i) {
                          model.tapSegment(i);
                          refresh();
                      },
                      &segmentViews);
    if (model.kind == PageKind::Slider) {
        sliderView = new QSlider(Qt::Horizontal, controls);
        sliderView->setRange(0, 100);
        // The start value is set before the handler is connected, so it does not reach the model
        // as a move.
        sliderView->setValue(model.sliderPosition);
        sliderView->setTickPosition(QSlider::TicksAbove);
        sliderView->setTickInterval(50);
        place(sliderView, model.control);
        QObject::connect(sliderView, &QSlider::valueChanged, [this](int v) {
            model.moveSlider(v);
            refresh();
        });
        sliderView->show();
    }
    if (model.kind == PageKind::User)
        buildUser();
    refresh();
    return QString();
}

void HandheldWindow::buildUser()
{
    const UserForm &u = model.user;
    const QFont f = systemFont(u.font, false);
    const std::pair<Frame, const char *> captions[] = {
        {u.idCaption, "USER-ID:"}, {u.genderCaption, "Geschlecht"}, {u.ageCaption, "Alter"}};
    for (const auto &[frame, caption] : captions) {
        auto *l = new QLabel(QString::fromUtf8(caption), controls);
        paletteBackground(l, QColor(Qt::lightGray));
        place(l, frame);
        l->show();
    }
    // The prefilled texts go in before the handlers are connected, so they do not count as typing.
    idField = new QLineEdit(u.idText, controls);
    ageField = new QLineEdit(u.ageText, controls);
    for (QLineEdit *e : {idField, ageField}) {
        paletteBackground(e, Qt::white);
        e->setFont(f);
        e->show();
    }
    place(idField, u.id);
    place(ageField, u.age);
    QObject::connect(idField, &QLineEdit::textChanged, [this](const QString &t) {
        model.typeUserId(t);
        refresh();
    });
    QObject::connect(ageField, &QLineEdit::textChanged, [this](const QString &t) {
        model.typeAge(t);
        refresh();
    });
    // A frame 203 wide gives buttons of 100 at 0 and 101. They go into genderViews, which refresh
    // does not touch; their exclusive group keeps the tapped one checked.
    buildSegments({QStringLiteral("Female"), QStringLiteral("Male")}, u.gender, (u.gender.w - 3) / 2.0, u.gender_selected,
                  [this](int i) {
                      model.tapGender(i);
                      refresh();
                  },
                  &genderViews);
}

void HandheldWindow::setPopup(const ChoicePage &choice)
{
    model.buildChoice(choice);
    buildControls();
    inputPage = false;
    header->hide();
    showQuestion(iheader, model.question, false);
    if (!model.questionPicture.isEmpty()) {
        pictureView = new QLabel(controls);
        place(pictureView, model.pictureFrame);
        const QImage image = picture(model.questionPicture);
        // The picture keeps its proportions: 400 by 400 in a frame of 200 by 100 becomes 100 by
        // 100. One that cannot be loaded leaves the label empty.
        if (!image.isNull())
            pictureView->setPixmap(QPixmap::fromImage(
                image.scaled(model.pictureFrame.w, model.pictureFrame.h, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        pictureView->show();
    }
    const int fontSize = model.device.ipad ? 20 : 14;
    for (size_t i = 0; i < model.answers.size(); ++i) {
        const ChoiceButton &a = model.answers[i];
        auto *b = new NSCButton(controls);
        place(b, a.frame);
        b->setFont(systemFont(fontSize, false));
        b->setCentred(model.titlesCentred);
        b->setPicture(picture(a.picture));
        // The index ties the button to its answer in the model, so answerViews has to keep the
        // order of model.answers. Title and colour are filled in by refresh, which redraws all
        // buttons after a tap, whichever answers it changed.
        QObject::connect(b, &NSCButton::clicked, [this, i] {
            model.tapAnswer(int(i));
            refresh();
        });
        b->show();
        answerViews.push_back(b);
    }
    refresh();
}

void HandheldWindow::buildPicker()
{
    delete pickerView;
    pickerView = new NSPickerView(screen);
    // The frame comes first, because setDigitColumns then narrows the box to the columns shown;
    // placed afterwards, it would get the frame's width back.
    place(pickerView, model.pickerFrame);
    pickerView->setTimeLayout(model.picker.mode == NSDatePickerModeTime ||
                              model.picker.mode == NSDatePickerModeCountDownTimer);
    pickerView->setDigitColumns(model.picker.mode == NSNumberMode2 ? 2 : 4);
    pickerView->delegate = [this](int column, int delta) {
        model.stepDigit(column, delta);
        refresh();
    };
    // A new child lies on top of its siblings, so the picker is moved below OK, which it could
    // otherwise cover.
    pickerView->stackUnder(ok);
    pickerView->show();
}

void HandheldWindow::setTimeSelect(int16_t headerIndex, int16_t kind)
{
    // The call works as a toggle: with a picker up it takes picker and controls down, and
    // headerIndex is not used.
    if (model.pickerUp) {
        model.timeSelect(QString(), kind);
        delete pickerView;
        pickerView = nullptr;
        dropControls();
        refresh();
        return;
    }
    model.timeSelect(usertext_array.value(headerIndex), kind);
    buildControls();
    inputPage = false;
    header->hide();
    iheader->setRadius(5); // the picker page's question has rounder corners
    showQuestion(iheader, model.question, false);
    // A new picker shows zeros until the refresh below gives it the model's digits.
    if (model.pickerShown)
        buildPicker();
    refresh();
}

void HandheldWindow::refresh()
{
    // What is set from here on sends no clicked signal, so refresh can run after each tap without
    // coming back into the model.
    ok->setText(model.okTitle);
    ok->setVisible(model.ok);
    ok->setEnabled(model.ok);
    // The key follows the button, so Return gives no answer on a page without OK.
    okKey->setEnabled(model.ok);
    ok->raise();
    back->raise();
    gswitch->setVisible(model.switchShown);
    if (model.switchShown) {
        place(gswitch, model.switchFrame);
        switchViews[model.switchPlus ? 1 : 0]->setChecked(true);
        gswitch->raise();
    }
    showLabels();
    // An exclusive group does not let its checked button be unchecked directly; the change happens
    // when the loop checks the new one, which clears the old.
    for (size_t i = 0; i < segmentViews.size(); ++i)
        segmentViews[i]->setChecked(int(i) == model.selectedSegment);
    // Bounded by both lists, so a button without an answer in the model is left as it is.
    for (size_t i = 0; i < answerViews.size() && i < model.answers.size(); ++i) {
        NSCButton *b = answerViews[i];
        const ChoiceButton &a = model.answers[i];
        b->setText(a.title);
        b->setCstate(a.chosen ? 1 : 0);
        b->setTitleColor(a.chosen ? QColor(0, 160, 0) : QColor(Qt::black));
    }
    if (pickerView)
        pickerView->showDigits(model.picker.digits);
}

} // namespace qdf
