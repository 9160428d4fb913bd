// The preferences file Kolvenrast.plist: one array of 11 texts in the program folder, read once at
// start-up and written whole after every change of the port or baud menus and on `savecfg`.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// The workbench's configuration values as the preferences file holds them.
struct Preferences {
    QString fontname = QStringLiteral("Helvetica");
    int16_t fontsize = 18;
    QString sport1;          // port 1 device name; empty = none
    uint16_t maxbaud = 0;    // baud index of port 1
    QString progpath;        // program path of the service console
    QString progpath1;       // its second program path
    QString tcpurl;          // TCP address of the port menu's TCP entry
    QString default_deffile; // default definition file
    uint8_t docolorize = 0;  // syntax colouring on
    uint32_t reserved1 = 0;  // two reserved entries, written back as they were read
    uint32_t reserved2 = 0;
};

namespace prefs {

constexpr int ENTRY_COUNT = 11;
// Written in place of an empty port or path; read back as the words.
inline const QString NO_PORT = QStringLiteral("noport");
inline const QString NO_PATH = QStringLiteral("nopath");
// The TCP address that stands in when the file names none.
inline const QString PLACEHOLDER_TCP = QStringLiteral("192.168.1.10");
inline const QString FILE_NAME = QStringLiteral("Kolvenrast.plist");

// The 11 texts of the file, in order, from the values.
QStringList entries(const Preferences &p);
// Sets the values that the entries hold; values whose entry is missing stay as they are (a missing
// entry 6 gives the placeholder TCP address).
void apply(const QStringList &entries, Preferences &p);
// The texts of the file written at first run.
QStringList firstRunEntries();

// The leading integer of a text (blanks, a sign, digits; "18.000000" gives 18, no digits give 0),
// held to the 32-bit range. Each value is then held to its own range, so a hand-edited size of
// 70000 never wraps round to a small or negative one.
int32_t leadingInteger(const QString &text);
// A hexadecimal number with or without "0x"; nothing when the text holds no hexadecimal digit.
bool parseHex32(const QString &text, uint32_t &value);

enum class LoadResult {
    Read,        // the values were read from the file
    FirstRun,    // the file was missing: the first-run file was written
    Replaced,    // the file could not be read: it was kept as .bad and the first-run file written
    WriteFailed, // no usable file, and no first-run file written (it failed, or the old file could not be kept)
    Refused,     // something that is not a regular file stands in its place: told, left alone, nothing written
};
// Reads the file at path into p. Without a usable file the first-run file is written and p takes its
// values; an unreadable file is first kept beside it as path + ".bad". A named pipe, a device or a
// folder at path is told in an alert and left as it is; p keeps its values (the size 18).
LoadResult load(const QString &path, Preferences &p);
// Writes the file whole and atomically. A failure leaves the old file, is logged and returns false.
bool save(const QString &path, const Preferences &p);

} // namespace prefs
