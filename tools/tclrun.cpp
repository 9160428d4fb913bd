// tclrun [--home DIR] FILE: compiles and runs one script with the headless platform, for tests and for
// trying scripts without the workbench. The print window's text goes to stdout as it is printed; every
// alert goes to stderr as one line "ALERT <title> | <text>", every named sound as "SOUND <name>".
// Exit status: 0 normal end, 1 compile error, 2 runtime error (including an unknown instruction or an
// exception). A CHAIN request runs the named script next, as the workbench's starter does. The home folder
// is the script's folder unless --home names another; while a script runs, the interpreter makes its home
// folder the working folder, as in the workbench, so plain file names in a script are found beside it.
// Scripts may open screens: tclrun runs as a widget application, on Qt's offscreen platform when no
// display is set, so drawing and picture export work without one.
#include "platform/HeadlessPlatform.h"
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"
#include "shell/subsystems.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void out(FILE *f, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    std::fflush(f);
}

// Script text: UTF-8 when it is valid UTF-8, otherwise ISO Latin-1.
bool read_script(const QString &path, QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = utf8(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return true;
}

// Qt's own notes (a missing runtime folder, a window operation the offscreen platform lacks) would mix
// with the alert lines on stderr; only its critical messages are shown.
void qt_messages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        out(stderr, QStringLiteral("Qt: %1\n").arg(text));
}

int usage()
{
    std::fputs("usage: tclrun [--home DIR] FILE\n", stderr);
    return 64;
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(qt_messages);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Every "%f" text of the engine depends on the C numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    QStringList args = app.arguments();
    args.removeFirst();
    QString home;
    if (args.size() >= 2 && args.at(0) == QLatin1String("--home")) {
        home = args.at(1);
        args.remove(0, 2);
    }
    if (args.size() != 1)
        return usage();
    QString file = args.at(0);
    if (home.isEmpty())
        home = QFileInfo(file).absolutePath();

    file = QFileInfo(file).absoluteFilePath();
    home = QFileInfo(home).absoluteFilePath();

    platform::HeadlessPlatform headless;
    bool execution_error = false;
    headless.onPrint = [](const QString &t) { out(stdout, t); };
    headless.onAlert = [&](const platform::HeadlessPlatform::Alert &a) {
        if (a.title == QLatin1String("Execution Error!"))
            execution_error = true;
        QString title = a.title, text = a.text;
        title.replace(u'\n', u' ');
        text.replace(u'\n', u' ');
        out(stderr, QStringLiteral("ALERT %1 | %2\n").arg(title, text));
    };
    headless.onSound = [](const QString &name) { out(stderr, QStringLiteral("SOUND %1\n").arg(name)); };
    platform::install(&headless);
    install_subsystems();

    chain_flag = 0;
    for (;;) {
        QString text;
        if (!read_script(file, text)) {
            out(stderr, QStringLiteral("tclrun: cannot read %1\n").arg(file));
            return 66;
        }
        auto exe = std::make_unique<TCL_EXECUTE>();
        exe->homepath = home;
        exe->fileurl = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
        {
            TCL_COMPILER compiler;
            if (compiler.compile(text, exe.get()) != 0)
                return 1;
        }
        chain_path.clear();
        chain_flag = 0;
        exe->tcl_execute(0);
        if (exe->rterror || execution_error)
            return 2;
        if (chain_path.isEmpty())
            return 0;
        file = QFileInfo(chain_path).absoluteFilePath();
        // Bit 1 keeps the first script's home path; otherwise the chained script's folder is the home.
        if (!(chain_flag & 2))
            home = QFileInfo(file).absolutePath();
    }
}
