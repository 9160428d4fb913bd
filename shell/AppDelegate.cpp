#include "shell/AppDelegate.h"

#include "engine/script_file.h"
#include "platform/Platform.h"
#include "shell/divider.h"
#include "shell/entrydialogs.h"
#include "shell/portmenu.h"
#include "shell/preferences.h"
#include "shell/programfolder.h"
#include "shell/runstarter.h"
#include "shell/shellservices.h"
#include "shell/shellconfig.h"

#include <QFile>
#include <QFontDatabase>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <QTimer>

#include <exception>

namespace {

// By baud index; index 6 sets 76800 baud, which the recorders of the family run at.
const char *const BAUD_TITLES[] = {"9600", "19200", "38400", "57600", "115200", "230400", "76800", "4800", "2400"};

// A running script owns port 1, the loaded definition and the recording it makes or shows: the Recorder
// menu's items that would reopen the port, change its baud rate, talk over it (the recorder information,
// the service console, whose receive task would eat the online frames and whose end closes the port) or
// load another definition are refused with a beep while it runs, as Run is; they work again once it ends.
bool refusedUnderRun()
{
    return RunStarter::refuseWhileRunning();
}

void showException(const std::exception &e)
{
    platform::current().alert(QStringLiteral("Exeption!"), QStringLiteral("Error: ") + QString::fromLocal8Bit(e.what()),
                              {QStringLiteral("OK")});
}

} // namespace

AppDelegate::AppDelegate(RunStarter &starter, QObject *parent) : QObject(parent), starter(starter)
{
    askTcpUrl = [](const QString &current) { return ask_line(QStringLiteral("Enter TCP URL"), current); };
}

AppDelegate::~AppDelegate()
{
    if (appd == this)
        appd = nullptr;
}

QString AppDelegate::preferencesPath() const
{
    return programfolder::file(prefs::FILE_NAME);
}

void AppDelegate::applicationDidFinishLaunching()
{
    appd = this;
    serialitems = shellservices::recorder().refreshSerialList();
    // The manuals in the user's language: German for a German locale, English for every other.
    const QStringList languages = QLocale::system().uiLanguages();
    lflg = !languages.isEmpty() && QLocale(languages.first()).language() == QLocale::German ? 0 : 1;
    fontname = QStringLiteral("Helvetica");
    fontsize = 18;
    Preferences p = shellconfig::gather(fontname, fontsize);
    prefs::load(preferencesPath(), p);
    fontname = p.fontname;
    fontsize = p.fontsize;
    shellconfig::scatter(p);
    font = shellconfig::editorFont(fontname, fontsize, QFontDatabase::families());
}

void AppDelegate::SaveCFG()
{
    prefs::save(preferencesPath(), shellconfig::gather(fontname, fontsize));
}

// ---- Port menu ----

void AppDelegate::buildPortMenu()
{
    serialitems = shellservices::recorder().refreshSerialList();
    const portmenu::Model m = portmenu::build(serialitems, sport1, tcpurl);
    curr_sport = m.current;
    sport1 = m.sport1;
}

void AppDelegate::showPortMenu(QMenu *menu)
{
    if (!spinit) {
        buildPortMenu();
        spinit = 1;
    }
    menu->clear();
    const portmenu::Model m = portmenu::build(serialitems, sport1, tcpurl);
    if (serialitems.isEmpty())
        menu->addAction(QStringLiteral("no serial port"))->setEnabled(false);
    for (int i = 0; i < m.titles.size(); ++i) {
        QAction *a = menu->addAction(m.titles[i]);
        a->setCheckable(true);
        a->setChecked(i == curr_sport);
        connect(a, &QAction::triggered, this, [this, i] { serialport(i); });
    }
}

void AppDelegate::serialport(int index)
{
    if (refusedUnderRun())
        return;
    QString name;
    if (index < serialitems.size()) {
        name = serialitems[index];
    } else {
        // Cancel in the address dialog changes nothing: the port chosen before stays chosen and checked.
        if (platform::current().modifierFlags() == platform::MOD_OPTION && !GetTcpUrl(100, 100))
            return;
        name = portmenu::tcpPortName(tcpurl);
    }
    curr_sport = index;
    sport1 = name;
    SaveCFG();
    RecorderServices &rec = shellservices::recorder();
    if (rec.port1Open())
        rec.reopenPort1(sport1, maxbaud);
}

bool AppDelegate::GetTcpUrl(double, double)
{
    // The dialog keeps its own place; the coordinates the menu passes do not move it.
    const std::optional<QString> text = askTcpUrl(tcpurl);
    if (text)
        tcpurl = *text;
    return text.has_value();
}

// ---- Baud menu ----

void AppDelegate::showBaudMenu(QMenu *menu)
{
    bminit = 1;
    menu->clear();
    for (int i = 0; i < int(std::size(BAUD_TITLES)); ++i) {
        QAction *a = menu->addAction(QString::fromLatin1(BAUD_TITLES[i]));
        a->setCheckable(true);
        a->setChecked(i == maxbaud);
        connect(a, &QAction::triggered, this, [this, i] { serialbaud_item(i); });
    }
}

void AppDelegate::serialbaud_item(int index)
{
    if (refusedUnderRun())
        return;
    maxbaud = uint16_t(index);
    SaveCFG();
    RecorderServices &rec = shellservices::recorder();
    if (rec.port1Open())
        rec.setBaud1(maxbaud);
}

// ---- Start menu ----

void AppDelegate::buildStartMenu()
{
    // Read by the rule of the files a script names: a named pipe or a device in the file's place is
    // refused (told once the menu has closed, not while it opens) and the fixed entries stand.
    const QString path = programfolder::file(startmenu::FILE_NAME);
    QString why;
    std::optional<QList<startmenu::Entry>> read;
    if (const std::optional<QByteArray> bytes = read_script_file(path, MAX_SCRIPT_FILE_BYTES, &why))
        read = startmenu::parse(*bytes);
    else if (QFile::exists(path))
        QTimer::singleShot(0, this, [path, why] {
            platform::current().alert(QStringLiteral("Kolvenrast"),
                                      QStringLiteral("The start menu could not be read: %1: %2").arg(path, why));
        });
    startEntries = read ? *read : startmenu::fixedEntries();
    for (QString &f : start_files)
        f.clear();
    for (int i = 0; i < startEntries.size() && i < startmenu::MAX_ENTRIES; ++i)
        start_files[size_t(i)] = startEntries[i].path;
}

void AppDelegate::showStartMenu(QMenu *menu)
{
    if (!start_init) {
        buildStartMenu();
        start_init = 1;
    }
    menu->clear();
    for (int i = 0; i < startEntries.size(); ++i) {
        QAction *a = menu->addAction(startEntries[i].title);
        connect(a, &QAction::triggered, this, [this, i] { zd_starter(i); });
    }
}

void AppDelegate::zd_starter(int tag)
{
    if (tag < 0 || tag >= startmenu::MAX_ENTRIES)
        return;
    Start(start_files[size_t(tag)]);
}

void AppDelegate::Start(const QString &relativePath)
{
    if (relativePath.isEmpty())
        return;
    starter.Start(relativePath);
}

// ---- Other items ----

void AppDelegate::openHelp(const QString &document)
{
    if (openHelpDocument)
        openHelpDocument(document);
}

void AppDelegate::addApplicationMenus(QMenuBar *bar)
{
    QMenu *startMenu = bar->addMenu(QStringLiteral("&Start"));
    connect(startMenu, &QMenu::aboutToShow, this, [this, startMenu] { showStartMenu(startMenu); });

    QMenu *recorder = bar->addMenu(QStringLiteral("&Recorder"));
    QMenu *port = recorder->addMenu(QStringLiteral("Port"));
    connect(port, &QMenu::aboutToShow, this, [this, port] { showPortMenu(port); });
    // The TCP entry asks for Alt: pressing it inside the open Recorder menu or Port submenu keeps them open.
    portmenu::keepOpenWithAlt(*recorder);
    portmenu::keepOpenWithAlt(*port);
    QMenu *baud = recorder->addMenu(QStringLiteral("Baud Rate"));
    connect(baud, &QMenu::aboutToShow, this, [this, baud] { showBaudMenu(baud); });
    recorder->addSeparator();
    connect(recorder->addAction(QStringLiteral("Definition File Editor…")), &QAction::triggered, this, [] {
        if (!refusedUnderRun())
            shellservices::recorder().editDefinitionFile();
    });
    connect(recorder->addAction(QStringLiteral("Recorder Information")), &QAction::triggered, this, [] {
        if (!refusedUnderRun())
            shellservices::recorder().checkDevice();
    });
    connect(recorder->addAction(QStringLiteral("Service Console")), &QAction::triggered, this, [] {
        if (refusedUnderRun())
            return;
        try {
            shellservices::recorder().openServiceConsole();
        } catch (const std::exception &e) {
            showException(e);
        }
    });
    // The voltage divider stays hidden unless Option (Alt) alone is held while the menu opens.
    QAction *rescalc = recorder->addAction(QStringLiteral("Voltage Divider…"));
    rescalc->setVisible(false);
    connect(rescalc, &QAction::triggered, this, [] { run_divider(); });
    connect(recorder, &QMenu::aboutToShow, this,
            [rescalc] { rescalc->setVisible(platform::current().modifierFlags() == platform::MOD_OPTION); });

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    connect(help->addAction(QStringLiteral("Kolvenrast Help")), &QAction::triggered, this,
            [this] { openHelp(lflg ? QStringLiteral("kolvenrast_eng.rtf") : QStringLiteral("kolvenrast.rtf")); });
    connect(help->addAction(QStringLiteral("Questionnaire Help")), &QAction::triggered, this,
            [this] { openHelp(lflg ? QStringLiteral("iMervotab_eng.rtf") : QStringLiteral("iMervotab.rtf")); });
    connect(help->addAction(QStringLiteral("SPIL Help")), &QAction::triggered, this,
            [this] { openHelp(lflg ? QStringLiteral("readmespil_eng.rtf") : QStringLiteral("readmespil.rtf")); });
}
