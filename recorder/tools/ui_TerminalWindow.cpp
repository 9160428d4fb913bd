#include "recorder/tools/ui_TerminalWindow.h"

#include "platform/Platform.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include <functional>
#include <utility>

namespace rtools {

namespace {

// Puts the cursor at the end of the screen unless it (and any selection) lies on the last line already:
// in command mode what is typed, erased, pasted or finished belongs to the line behind the output, never
// to an earlier line that a click put the cursor on (a reply, the paused message).
void keep_to_input_line(QPlainTextEdit &screen)
{
    QTextCursor c = screen.textCursor();
    if (c.selectionStart() >= screen.document()->lastBlock().position())
        return;
    c.movePosition(QTextCursor::End);
    screen.setTextCursor(c);
}

// The console's screen: in direct mode pasted (or dropped) text is not inserted but goes to the recorder,
// as typed text does; in command mode it goes to the last line.
class ConsoleScreen : public QPlainTextEdit {
public:
    ConsoleScreen(QWidget *parent, std::function<bool(const QString &)> directPaste)
        : QPlainTextEdit(parent), directPaste_(std::move(directPaste))
    {
    }

protected:
    void insertFromMimeData(const QMimeData *source) override
    {
        if (source && source->hasText() && directPaste_(source->text()))
            return;
        keep_to_input_line(*this);
        QPlainTextEdit::insertFromMimeData(source);
    }

private:
    std::function<bool(const QString &)> directPaste_;
};

} // namespace

TerminalWindow::TerminalWindow(TerminalConfig &config)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Service Console"));
    // What is typed and clicked in the console is the console's, also while a script runs beside it (the
    // console then shows the typing as not sent): never a response for the script.
    setProperty(platform::OWN_INPUT_PROPERTY, true);
    tv = new ConsoleScreen(this, [this](const QString &text) {
        if (!term || term->mode() != 1)
            return false;
        term->typeDirect(text);
        return true;
    });
    tv->setFont(QFont(QStringLiteral("Helvetica"), 18));
    tv->installEventFilter(this);
    commandCell = new QRadioButton(QStringLiteral("Command"), this);
    directCell = new QRadioButton(QStringLiteral("Direct"), this);
    auto *group = new QButtonGroup(this);
    group->addButton(commandCell, 0);
    group->addButton(directCell, 1);
    checkhex = new QCheckBox(QStringLiteral("Hex"), this);
    check7bit = new QCheckBox(QStringLiteral("7 bit"), this);
    auto *clear = new QPushButton(QStringLiteral("Clear"), this);
    auto *fix = new QPushButton(QStringLiteral("115200"), this);
    auto *esc = new QPushButton(QStringLiteral("+++"), this);
    auto *bar = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *>{commandCell, directCell, checkhex, check7bit, clear, fix, esc})
        bar->addWidget(w);
    bar->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(tv);
    resize(800, 600);
    // Centred on the main display's usable area before it is shown: left to the window manager, the tall
    // console could stand below the screen's lower edge.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(std::max(area.left(), area.center().x() - width() / 2), std::max(area.top(), area.center().y() - height() / 2));
    }

    term = std::make_unique<Terminal>(port1(), systemClock(), *this, config);
    commandCell->setChecked(true);
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        term->modeswitch(id);
        tv->setFocus();
    });
    connect(checkhex, &QCheckBox::toggled, this, [this](bool on) { term->setHexMode(on); });
    connect(check7bit, &QCheckBox::toggled, this, [this](bool on) { term->setSevenBitMode(on); });
    connect(clear, &QPushButton::clicked, this, [this] { term->clrscreen(); });
    connect(fix, &QPushButton::clicked, this, [this] { term->fixbaud115(); });
    connect(esc, &QPushButton::clicked, this, [this] { term->sendesc(); });
    show();
    raise();
    activateWindow();
    term->setUp();
    rectim = new QTimer(this);
    connect(rectim, &QTimer::timeout, this, [this] { term->receiveTick(); });
    rectim->start(50);
    tv->setFocus();
}

TerminalWindow::~TerminalWindow() = default;

void TerminalWindow::append(const QString &text)
{
    QTextCursor c = tv->textCursor();
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    tv->setTextCursor(c);
    tv->ensureCursorVisible();
    tv->repaint();
    // Typing goes on after the output.
    QTimer::singleShot(100, tv, [t = tv] { t->setFocus(); });
}

void TerminalWindow::setText(const QString &text)
{
    tv->setPlainText(text);
    tv->moveCursor(QTextCursor::End);
}

qsizetype TerminalWindow::length() const
{
    return tv->document()->characterCount() - 1;
}

void TerminalWindow::redraw()
{
    tv->repaint();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TerminalWindow::closeWindow()
{
    QTimer::singleShot(0, this, &QWidget::close);
}

void TerminalWindow::showDirectMode()
{
    directCell->setChecked(true);
}

bool TerminalWindow::cancelRequested()
{
    // The stop chord (Ctrl+Alt+Shift) held while a long command waits ends the wait.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    return (QGuiApplication::queryKeyboardModifiers() & chord) == chord;
}

void TerminalWindow::showPaused(bool paused)
{
    setWindowTitle(paused ? QStringLiteral("Service Console (paused while a script runs)") : QStringLiteral("Service Console"));
}

void TerminalWindow::closeEvent(QCloseEvent *event)
{
    rectim->stop();
    term->shutDown();
    event->accept();
}

bool TerminalWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tv && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        return term->mode() == 0 ? commandKey(key) : directKey(key);
    }
    return QWidget::eventFilter(watched, event);
}

bool TerminalWindow::commandKey(QKeyEvent *key)
{
    const int k = key->key();
    const bool edits = k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Backspace || k == Qt::Key_Delete ||
                       k == Qt::Key_Up || (!key->text().isEmpty() && key->text()[0].isPrint());
    if (edits)
        keep_to_input_line(*tv);
    QTextCursor c = tv->textCursor();
    const int column = c.positionInBlock();
    switch (key->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Left:
        // The cursor cannot cross into the prompt.
        return column <= 3;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QString line = c.block().text();
        term->finishLine(line);
        return true;
    }
    case Qt::Key_Up:
        if (!lastline.isEmpty())
            tv->insertPlainText(lastline);
        return true;
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

bool TerminalWindow::directKey(QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        term->typeDirect(QStringLiteral("\n"));
        return true;
    case Qt::Key_Up:
        if (!lastline.isEmpty())
            term->typeDirect(lastline);
        return true;
    case Qt::Key_Down:
        return true;
    default:
        if (!key->text().isEmpty() && key->text()[0].isPrint()) {
            term->typeDirect(key->text());
            return true;
        }
        return false;
    }
}

TerminalWindow *openTerminalWindow(TerminalConfig &config)
{
    return new TerminalWindow(config);
}

} // namespace rtools
