#include "questionnaire/window/HandheldWindow.h"

#include "questionnaire/QDFExecute.h"
#include "questionnaire/page_text.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTimeEdit>

#include <bit>

namespace qdf {

namespace {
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

// The segment labels of a scale text: ":a:b:c" names them, any other text gives two characters each,
// an empty one the seven points -3 .. +3.
QStringList segmentLabels(const QString &scale, const QString &left, const QString &right)
{
    if (scale.isEmpty())
        return {QStringLiteral("-3"), QStringLiteral("-2"), QStringLiteral("-1"), QStringLiteral("0"),
                QStringLiteral("+1"), QStringLiteral("+2"), QStringLiteral("+3")};
    if (scale.startsWith(u':'))
        return scale.split(u':').mid(1);
    QStringList labels;
    for (qsizetype i = 0; i + 1 < scale.size(); i += 2)
        labels << scale.mid(i, 2);
    if (labels.size() == 2 && !left.isEmpty() && !right.isEmpty())
        labels = {left, right};
    return labels;
}
} // namespace

HandheldWindow::HandheldWindow() : window(new QWidget)
{
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(window);
    question = new QLabel(window);
    question->setWordWrap(true);
    question->setTextFormat(Qt::PlainText);
    layout->addWidget(question);
    controls = newControls();
    layout->addWidget(controls, 1);
    auto *buttons = new QHBoxLayout;
    back = new QPushButton(QStringLiteral("BACK"), window);
    ok = new QPushButton(QStringLiteral("OK"), window);
    ok->setDefault(true);
    ok->setShortcut(QKeySequence(Qt::Key_Return));
    buttons->addWidget(back);
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, [] { answerOk(); });
    QObject::connect(back, &QPushButton::clicked, [] { answerBack(); });
    back->hide();
}

HandheldWindow::~HandheldWindow()
{
    delete window;
}

QWidget *HandheldWindow::newControls()
{
    auto *w = new QWidget(window);
    controlsLayout = new QVBoxLayout(w);
    return w;
}

void HandheldWindow::openWindow(const DeviceWindow &w)
{
    window->setWindowTitle(w.title);
    window->setFixedSize(w.width, w.height);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect s = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
    if (w.centred)
        window->move(s.width() / 2 - w.width / 2, s.height() / 2 - w.height / 2);
    else
        window->move(10, 50);
    back->hide();
    ok->show();
    window->show();
    window->raise();
    window->activateWindow();
}

void HandheldWindow::closeWindow()
{
    clritems();
    window->hide();
}

void HandheldWindow::setBackShown(bool shown)
{
    back->setVisible(shown);
    back->setEnabled(shown);
}

bool HandheldWindow::backShown() const
{
    return back->isEnabled() && !back->isHidden();
}

void HandheldWindow::clritems()
{
    // The typed text and the picker's value outlive the controls: the runner reads them after OK has
    // cleared the page.
    if (inputField)
        typed = inputField->text();
    if (numberField)
        pickerValue = uint16_t(numberField->value());
    if (timeField)
        pickerValue = uint16_t(timeField->time().hour() * 60 + timeField->time().minute());
    inputField = nullptr;
    numberField = nullptr;
    timeField = nullptr;
    delete controls;
    controls = newControls();
    static_cast<QVBoxLayout *>(window->layout())->insertWidget(1, controls, 1);
    ok->show();
    ok->setEnabled(true);
}

void HandheldWindow::setQuestion(const QString &text, bool fillFields)
{
    uint16_t flags = 0;
    const QString shown = get_txt_format(stripheader_utf(fillFields ? str_insert_data_utf(text) : text), flags);
    question->setText(shown);
    question->setAlignment((flags & TXT_CENTRE) ? Qt::AlignCenter : Qt::AlignLeft);
    QFont f = question->font();
    f.setBold(flags & TXT_BOLD);
    question->setFont(f);
}

void HandheldWindow::setPopup(const ChoicePage &page)
{
    clritems();
    or_result = 0;
    multiselect = 0;
    segindex = 0;
    setQuestion(page.header, false);
    auto *group = new QButtonGroup(controls);
    group->setExclusive(page.most <= 1);
    for (int i = 0; i < page.count && i < QDF_MAXANSWERS; ++i) {
        auto *b = new QPushButton(usertext_array.value(page.command->STORE.ANSWER[i]), controls);
        b->setCheckable(true);
        if (i == page.preselection) {
            b->setChecked(true);
            segindex = i;
            multiselect = uint16_t(1u << i);
        }
        group->addButton(b, i);
        controlsLayout->addWidget(b);
    }
    const int most = std::max<int>(1, page.most);
    QObject::connect(group, &QButtonGroup::idToggled, [group, most](int id, bool on) {
        if (on && most > 1 && std::popcount(unsigned(multiselect)) >= most) {
            group->button(id)->setChecked(false);
            return;
        }
        if (on) {
            segindex = id;
            multiselect |= uint16_t(1u << id);
        } else {
            multiselect &= uint16_t(~(1u << id));
        }
    });
    controlsLayout->addStretch();
}

QString HandheldWindow::setASKView(int kind, const QString &header, const QString &scale, const QString &left,
                                   const QString &right, int16_t)
{
    if (kind == -2)
        return inputField ? inputField->text() : typed;
    clritems();
    segindex = 0;
    or_result = 0;
    typed.clear();
    setQuestion(header, kind != -1);
    if (kind == 0 && (params.options & 0x200) && params.ptimeout != 0)
        ok->hide();
    if (kind != 0 && kind != -1)
        segindex = (mopt & 0x80) ? std::max<int>(0, int8_t(params.praesel)) : kind / 2;
    switch (kind) {
    case -1:
        inputField = new QLineEdit(controls);
        controlsLayout->addWidget(inputField);
        inputField->setFocus();
        break;
    case 98: {
        auto *id = new QLineEdit(controls);
        id->setPlaceholderText(QStringLiteral("ID"));
        QObject::connect(id, &QLineEdit::textChanged, [](const QString &t) {
            if (!t.isEmpty() && qdfe)
                qdfe->user_id_str = t;
        });
        auto *age = new QSpinBox(controls);
        age->setRange(0, 120);
        QObject::connect(age, &QSpinBox::valueChanged, [](int v) { user_age_val = int16_t(v); });
        user_gender_val = 3;
        user_age_val = 0;
        controlsLayout->addWidget(id);
        segmentRow({QStringLiteral("Female"), QStringLiteral("Male")});
        controlsLayout->addWidget(age);
        segindex = 49;
        break;
    }
    case 99: {
        if (scale.isEmpty())
            break;
        auto *slider = new QSlider(Qt::Horizontal, controls);
        slider->setRange(0, 100);
        slider->setValue(50);
        QObject::connect(slider, &QSlider::valueChanged, [](int v) { segindex = v; });
        controlsLayout->addWidget(slider);
        break;
    }
    case 0:
        break;
    default:
        segmentRow(segmentLabels(scale, left, right));
        break;
    }
    controlsLayout->addStretch();
    return QString();
}

void HandheldWindow::segmentRow(const QStringList &labels)
{
    auto *row = new QWidget(controls);
    auto *layout = new QHBoxLayout(row);
    auto *group = new QButtonGroup(row);
    const bool gender = labels.size() == 2 && labels.at(0) == QLatin1String("Female");
    for (qsizetype i = 0; i < labels.size(); ++i) {
        auto *b = new QPushButton(labels.at(i), row);
        b->setCheckable(true);
        b->setChecked(!gender && i == segindex);
        group->addButton(b, int(i));
        layout->addWidget(b);
    }
    QObject::connect(group, &QButtonGroup::idClicked, [gender](int id) {
        if (gender)
            user_gender_val = int16_t(id);
        else
            segindex = id;
    });
    controlsLayout->addWidget(row);
}

void HandheldWindow::setTimeSelect(int16_t header, int16_t kind)
{
    if (pickerUp) {
        clritems();
        selected_mins = pickerValue;
        pickerUp = false;
        return;
    }
    clritems();
    pickerUp = true;
    or_result = 0;
    setQuestion(usertext_array.value(header), false);
    if (kind == 1) {
        timeField = new QTimeEdit(controls);
        timeField->setDisplayFormat(QStringLiteral("HH:mm"));
        controlsLayout->addWidget(timeField);
    } else {
        numberField = new QSpinBox(controls);
        numberField->setRange(0, 0xFFFF);
        controlsLayout->addWidget(numberField);
    }
    controlsLayout->addStretch();
}

} // namespace qdf
