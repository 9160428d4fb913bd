// Program entry: the application, the platform layer, the delegate's start-up and the first document.
#include "recorder/tools/ui_DefEditor.h"
#include "screens/ScreenWindow.h"
#include "shell/AppDelegate.h"
#include "shell/DocumentController.h"
#include "platform/Platform.h"
#include "platform/command_line.h"
#include "platform/program_start.h"
#include "platform/QtPlatform.h"
#include "shell/programfolder.h"
#include "shell/dialogstatements.h"
#include "shell/documentwindows.h"
#include "shell/lockwait.h"
#include "shell/questionnaire_hook.h"
#include "questionnaire/results/result_upload.h"
#include "shell/runstarter.h"
#include "shell/scriptdialogs.h"
#include "shell/subsystems.h"

#include <QApplication>
#include <QStringList>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Exceptions must not cross the event loop: the one that escapes an event handler is kept, the loop
// ends, and main reports it.
class KolvApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            escaped(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            escaped(QStringLiteral("unknown exception"));
        }
        return false;
    }
    QString reason;
    bool failed = false;

private:
    void escaped(const QString &why)
    {
        if (!failed) {
            failed = true;
            reason = why;
        }
        exit(0);
    }
};

// kolvenrast --help: the usage on stdout, before any window system is touched.
int help()
{
    std::fputs("usage: kolvenrast [FILE...]\n"
               "The workbench: opens each FILE as a document (scripts .tcl, SPIL programs .spl and\n"
               "questionnaires .qdf), or a new one. Its program folder, the folder of the executable, holds\n"
               "Kolvenrast.plist, startmenu.txt and the manuals; with autostart.tcl (or autostart.qdf) there\n"
               "it runs that script at start and ends with it.\n"
               "Exit status: 0.\n",
               stdout);
    return 0;
}

void reportException(const QString &reason)
{
    platform::current().alert(QStringLiteral("Exeption!"), QStringLiteral("Error: ") + reason, {QStringLiteral("OK")});
}

} // namespace

int main(int argc, char **argv)
{
    program_start::prepare();
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
        return help();
    // The HTML view of the scripts shares the application's OpenGL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    KolvApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Kolvenrast"));
    // The program ends with its last document (or with an autostart script), not with its last window:
    // script screens come and go while the documents are hidden.
    QApplication::setQuitOnLastWindowClosed(false);

    programfolder::set(programfolder::ofExecutable());
    platform::QtPlatform qtPlatform(programfolder::file(QStringLiteral("sounds")));
    platform::install(&qtPlatform);

    install_subsystems();
    register_script_dialogs();
    register_dialog_statements();
    rtools::register_chset_statement();
    // A script's picture windows get the File menu of the workbench's picture documents.
    set_picture_document_menu(picture_document_menu);
    int rc = 0;
    try {
        WorkbenchQuestionnaire questionnaire;
        shellservices::installQuestionnaire(&questionnaire);
        DocumentController documents;
        RunStarter starter(defaultScriptEngine(), documents);
        AppDelegate delegate(starter);
        documents.setStarter(&starter);
        documents.setDelegate(&delegate);
        qtPlatform.printSink = [&documents](const QString &text, bool scrollToEnd) { documents.print(text, scrollToEnd); };
        qtPlatform.printSinkUp = [&documents] { return documents.printWindowUp(); };
        qtPlatform.noticeSink = [&documents](const QString &text) { documents.notice(text); };
        // Every write of the main thread that another program's lock keeps waiting waits in one dialog.
        LockWaitDialog lockWait;

        qdf::resultfiles::setEndProgramHook([&documents](int code) { documents.endProgramAfterQuestionnaire(code); });

        delegate.applicationDidFinishLaunching();
        // The documents named on the command line, by the names the system gave (the application has
        // taken its own options out of argv); a name that is not UTF-8 is reached as it was given.
        QList<command_line::Path> named;
        for (int i = 1; i < argc; ++i)
            named << command_line::path(argv[i]);
        documents.openAtStart(named);
        rc = app.exec();

        qdf::resultfiles::setEndProgramHook(nullptr);
        qtPlatform.printSink = nullptr;
        qtPlatform.printSinkUp = nullptr;
        qtPlatform.noticeSink = nullptr;
        shellservices::installQuestionnaire(nullptr);
        if (app.failed) {
            reportException(app.reason);
            rc = 0;
        }
    } catch (const std::exception &e) {
        reportException(QString::fromLocal8Bit(e.what()));
        rc = 0;
    }
    platform::install(nullptr);
    return rc;
}
