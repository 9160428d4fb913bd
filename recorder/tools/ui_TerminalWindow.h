// The service console's window: a thin view over the terminal logic (terminal.h). It shows the screen,
// the mode switch, the hexadecimal and 7-bit switches and the clear, baud-fix and escape buttons, runs
// the 50 ms receive timer and applies the typing rules of command and direct mode.
#pragma once

#include "recorder/tools/terminal.h"

#include <QWidget>

#include <memory>

class QPlainTextEdit;
class QRadioButton;
class QCheckBox;
class QTimer;

namespace rtools {

class TerminalWindow : public QWidget, public TerminalView {
    Q_OBJECT
public:
    // The window deletes itself when closed; config must outlive it.
    explicit TerminalWindow(TerminalConfig &config);
    ~TerminalWindow() override;

    void append(const QString &text) override;
    void setText(const QString &text) override;
    qsizetype length() const override;
    void redraw() override;
    void closeWindow() override;
    void showDirectMode() override;
    bool cancelRequested() override;
    void showPaused(bool paused) override;

    Terminal &terminal() { return *term; }
    QPlainTextEdit *screen() const { return tv; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool commandKey(QKeyEvent *key);
    bool directKey(QKeyEvent *key);

    QPlainTextEdit *tv = nullptr;
    QRadioButton *commandCell = nullptr;
    QRadioButton *directCell = nullptr;
    QCheckBox *checkhex = nullptr;
    QCheckBox *check7bit = nullptr;
    QTimer *rectim = nullptr;
    std::unique_ptr<Terminal> term;
};

// The application's Service Console action: a new terminal window (the opener keeps no reference).
TerminalWindow *openTerminalWindow(TerminalConfig &config);

} // namespace rtools
