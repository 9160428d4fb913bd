// The application delegate: start-up, the preferences, and the menu items that belong to no document
// (port, baud and start menus, help, definition editor, recorder information, service console, the
// hidden voltage divider). Every document window's menu bar is wired to the one delegate.
#pragma once

#include "shell/startmenu.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <cstdint>

class QMenu;
class QMenuBar;
class QAction;
class RunStarter;
class MyDocument;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(RunStarter &starter, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The start-up steps: serial ports, preferences, editor font.
    void applicationDidFinishLaunching();
    // Writes the preferences file from the current values.
    void SaveCFG();
    QString preferencesPath() const;

    // The menus of a document window's menu bar that the delegate serves.
    void addApplicationMenus(QMenuBar *bar);

    // Menu choices (also reachable from tests).
    void serialport(int index);
    void serialbaud_item(int index);
    void zd_starter(int tag);
    void Start(const QString &relativePath);
    // Asks for the TCP address; false (the address kept) when the dialog was cancelled.
    bool GetTcpUrl(double x, double y);

    // The submenus, built on first show (once per process) and redrawn with their check marks.
    void showPortMenu(QMenu *menu);
    void showBaudMenu(QMenu *menu);
    void showStartMenu(QMenu *menu);

    // Opens a help document of the program folder in a new read-only document (set by the program).
    std::function<void(const QString &name)> openHelpDocument;

    // Asks for a TCP address (the one-line text dialog); nothing when cancelled. Tests replace it.
    std::function<std::optional<QString>(const QString &current)> askTcpUrl;

    QString fontname = QStringLiteral("Helvetica");
    int16_t fontsize = 18;
    std::array<QString, startmenu::MAX_ENTRIES> start_files;
    uint8_t start_init = 0;

private:
    void buildStartMenu();
    void buildPortMenu();
    void openHelp(const QString &document);

    RunStarter &starter;
    QList<startmenu::Entry> startEntries;
    QStringList serialitems;
    uint8_t spinit = 0;
    uint8_t bminit = 0;
    int curr_sport = 0;
};
