#include "shell/shellservices.h"

#include "platform/Platform.h"
#include "platform/QtDisplays.h"
#include "platform/ports/ports.h"
#include "recorder/link/protocol.h"
#include "recorder/spil/spil_compiler.h"
#include "recorder/tools/ui_DefEditor.h"
#include "recorder/tools/ui_TerminalWindow.h"
#include "shell/placement.h"
#include "shell/shellconfig.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>


uint16_t tlines = 0;

namespace {

// Moves a window's frame (never its size) onto the display it overlaps most.
void moveOnScreen(QWidget *w)
{
    const QRect frame = w->frameGeometry();
    const QRect inside = placement::keepOnScreen(frame, platform::qtDisplays(true));
    if (inside.topLeft() != frame.topLeft())
        w->move(inside.topLeft());
}

// A window that the window manager places where it finds room may stand partly below the screen's lower
// edge (a tall console): once it is on the screen and framed it is moved onto the display, and once more
// a moment later for a window manager that frames it after the first paint.
class KeepOnScreen : public QObject {
public:
    explicit KeepOnScreen(QWidget *w) : QObject(w), widget(w)
    {
        if (QWindow *handle = w->windowHandle())
            handle->installEventFilter(this);
        QTimer::singleShot(LATE_MS, this, [this] {
            if (widget && widget->isVisible())
                moveOnScreen(widget);
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            if (widget)
                moveOnScreen(widget);
        }
        return false;
    }

private:
    static constexpr int LATE_MS = 500;
    QPointer<QWidget> widget;
};

// The service console's configuration values: the shell's, saved with the preferences.
class ShellTerminalConfig : public rtools::TerminalConfig {
public:
    QString progpath() const override { return ::progpath; }
    void setProgpath(const QString &p) override { ::progpath = p; }
    QString progpath1() const override { return ::progpath1; }
    void setProgpath1(const QString &p) override { ::progpath1 = p; }
    void save() override { savecfg(); }
    QStringList refreshSerialList() override
    {
        Utils::refreshSerialList();
        return serialitems;
    }
    QString sport1() const override { return ::sport1; }
    int maxbaud() const override { return ::maxbaud; }
};

// The definition editor's default file and preferences: the shell's.
class ShellDefEditorHost : public rtools::DefEditorHost {
public:
    QString defaultDefFile() const override { return ::default_deffile; }
    void setDefaultDefFile(const QString &path) override { ::default_deffile = path; }
    void saveConfig() override { savecfg(); }
};

// The recorder's port layer and protocol behind the Recorder menu, and the SPIL compiler behind the editor's
// Compile and Run on a .spl document, the definition editor and the service console.
class StandInRecorder : public RecorderServices {
public:
    QStringList refreshSerialList() override
    {
        Utils::refreshSerialList();
        return serialitems;
    }
    bool port1Open() override { return spath1 != nullptr; }
    void reopenPort1(const QString &name, uint16_t baud) override
    {
        sclose1();
        if (Utils::sopen1(name))
            sbaud1(baud);
    }
    void setBaud1(uint16_t baud) override { sbaud1(baud); }
    void checkDevice() override { Utils::CheckDevice(1); }
    void editDefinitionFile() override
    {
        ShellDefEditorHost host;
        rtools::runDefEditor(host);
    }
    void openServiceConsole() override
    {
        static ShellTerminalConfig config;
        new KeepOnScreen(rtools::openTerminalWindow(config));
    }
    void compileSpil(const QUrl &fileurl, const QString &source) override
    {
        spil::compile_spil_document(fileurl.toLocalFile(), source);
    }

};

class StandInQuestionnaire : public QuestionnaireServices {
public:
    int32_t ParsQDF(const QString &, const QString &, const QString &) override
    {
        tlines = 0;
        return 1;
    }
    void runqdf(const QString &, std::function<void()>) override {}
    bool available() const override { return false; }
};

StandInRecorder standInRecorder;
StandInQuestionnaire standInQuestionnaire;
RecorderServices *recorderImpl = nullptr;
QuestionnaireServices *questionnaireImpl = nullptr;

} // namespace

namespace shellservices {

RecorderServices &recorder()
{
    return recorderImpl ? *recorderImpl : standInRecorder;
}

QuestionnaireServices &questionnaire()
{
    return questionnaireImpl ? *questionnaireImpl : standInQuestionnaire;
}

void installRecorder(RecorderServices *r)
{
    recorderImpl = r;
}

void installQuestionnaire(QuestionnaireServices *q)
{
    questionnaireImpl = q;
}

} // namespace shellservices
