#include "QtPlatform.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>

namespace platform {

namespace {
// Only keys and clicks that arrive while nobody reads them are kept; a bounded queue keeps a forgotten
// keyboard from growing it without end.
constexpr int MAX_QUEUED_KEYS = 256;
} // namespace

QtPlatform::QtPlatform(const QString &soundFolder, QObject *parent) : QObject(parent), soundFolder(soundFolder)
{
    qApp->installEventFilter(this);
}

QtPlatform::~QtPlatform()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

int QtPlatform::alert(const QString &title, const QString &text, const QStringList &buttons)
{
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(title);
    box.setInformativeText(text);
    box.setTextFormat(Qt::PlainText);
    QStringList names = buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons;
    QList<QAbstractButton *> added;
    for (int i = 0; i < names.size(); ++i)
        added << box.addButton(names[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    box.setDefaultButton(static_cast<QPushButton *>(added.first()));
    box.exec();
    int index = int(added.indexOf(box.clickedButton()));
    return index < 0 ? 0 : index;
}

void QtPlatform::playSound(const QString &name)
{
    const QString path = soundFolder + QLatin1Char('/') + name + QStringLiteral(".wav");
    if (!QFile::exists(path)) {
        QApplication::beep();
        return;
    }
    // aplay plays the short generated sounds without holding up the main thread.
    if (!QProcess::startDetached(QStringLiteral("aplay"), {QStringLiteral("-q"), path}))
        QApplication::beep();
}

uint32_t QtPlatform::modifierFlags()
{
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    uint32_t flags = 0;
    if (m & Qt::ShiftModifier)
        flags |= MOD_SHIFT;
    if (m & Qt::ControlModifier)
        flags |= MOD_COMMAND;
    if (m & Qt::AltModifier)
        flags |= MOD_OPTION;
    if (m & Qt::MetaModifier)
        flags |= MOD_CONTROL;
    return flags;
}

QList<QRect> QtPlatform::displays()
{
    QList<QRect> list;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        list << primary->geometry();
    for (QScreen *s : QGuiApplication::screens())
        if (s != primary)
            list << s->geometry();
    if (list.isEmpty())
        list << QRect(0, 0, 1024, 768);
    return list;
}

void QtPlatform::runLoopSlice(double maxSeconds)
{
    int ms = maxSeconds > 0 ? int(maxSeconds * 1000) : 0;
    if (ms > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    else
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

uint32_t QtPlatform::flushEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QCoreApplication::removePostedEvents(nullptr, QEvent::KeyPress);
    QCoreApplication::removePostedEvents(nullptr, QEvent::MouseButtonPress);
    uint32_t n = uint32_t(keyQueue.size());
    keyQueue.clear();
    return n;
}

int QtPlatform::nextKey()
{
    if (keyQueue.isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return keyQueue.isEmpty() ? 0 : keyQueue.dequeue();
}

bool QtPlatform::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *k = static_cast<QKeyEvent *>(event);
        QString t = k->text();
        int code = t.isEmpty() ? 0 : t.at(0).unicode();
        if (code != 0 && keyQueue.size() < MAX_QUEUED_KEYS)
            keyQueue.enqueue(code);
    } else if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        if (keyQueue.size() < MAX_QUEUED_KEYS)
            keyQueue.enqueue(1);
    }
    return QObject::eventFilter(watched, event);
}

void QtPlatform::startRepeatingTimer(int intervalMs, std::function<void()> action)
{
    timerAction = std::move(action);
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            if (timerAction)
                timerAction();
        });
    }
    timer->start(intervalMs);
}

void QtPlatform::stopRepeatingTimer()
{
    if (timer)
        timer->stop();
    timerAction = nullptr;
}

void QtPlatform::printAppend(const QString &text, bool scrollToEnd)
{
    if (printSink) {
        printSink(text, scrollToEnd);
        return;
    }
    if (!printView) {
        printView = new QPlainTextEdit;
        printView->setAttribute(Qt::WA_DeleteOnClose);
        printView->setWindowTitle(QStringLiteral("untitled"));
        QFont font(QStringLiteral("Courier New Fett"), 12);
        font.setStyleHint(QFont::Monospace);
        printView->setFont(font);
        printView->resize(640, 480);
        printView->show();
    }
    QTextCursor c(printView->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    if (scrollToEnd) {
        printView->verticalScrollBar()->setValue(printView->verticalScrollBar()->maximum());
        printView->repaint();
    }
}

bool QtPlatform::printWindowUp() const
{
    if (printSinkUp)
        return printSinkUp();
    return !printView.isNull();
}

void QtPlatform::log(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

} // namespace platform
