// The workbench's process-wide configuration values: set at start-up from the preferences file and
// changed by the menus, the recorder layer, the definition editor and the service console.
#pragma once

#include "platform/ports/ports.h" // sport1, maxbaud: the port layer's
#include "shell/preferences.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class AppDelegate;

extern QString progpath;        // the service console's program paths
extern QString progpath1;
extern QString tcpurl;          // TCP address of the port menu's TCP entry
extern QString default_deffile; // default definition file
extern uint8_t docolorize;      // syntax colouring on
extern uint8_t lflg;            // help language: 0 German (the manuals without "_eng"), 1 English
extern std::optional<QFont> font; // the editor font; none until start-up has made it
extern AppDelegate *appd;

// The two reserved entries of the preferences file, written back as they were read.
extern uint32_t reserved_pref1;
extern uint32_t reserved_pref2;

// `savecfg`: writes the preferences file from the current values.
void savecfg();

namespace shellconfig {
// The values as the preferences file holds them, with the editor font's name and size.
Preferences gather(const QString &fontname, int16_t fontsize);
// Sets the process-wide values from p (the font's name and size stay with the caller).
void scatter(const Preferences &p);
// The editor font: name at size points when that family is installed and the size is usable, else
// Helvetica at 18 points.
QFont editorFont(const QString &name, int size, const QStringList &families);
} // namespace shellconfig
