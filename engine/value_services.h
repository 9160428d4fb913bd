// The engine's own file and spreadsheet seam for the numeric value functions: whether a script's file
// exists (CHKFILE) and the cells and sizes of the current workbook (XLSD, XLSMR, XLSMC, XLSMS). The file and
// spreadsheet layers of the engine implement it; until they are installed, every value is 0. Everything
// that other subsystems answer comes through the extension point (extension.h), not through here.
#pragma once

#include <QString>

#include <cstdint>

class TCL_EXECUTE;

class ValueServices {
public:
    virtual ~ValueServices() = default;

    // Whether the file named as the script names it exists (the script path rule applies).
    virtual int8_t ChkFile(TCL_EXECUTE &, const QString &) { return 0; }
    // The spreadsheet layer (0-based row and column).
    virtual double xls_dget(int32_t, int32_t) { return 0; }
    virtual int32_t xls_getrows() { return 0; }
    virtual int32_t xls_getcols() { return 0; }
    virtual int32_t xls_getsheets() { return 0; }
};

// The installed seam; the base class until the engine's file and spreadsheet layers install theirs.
ValueServices &valueServices();
// Installs s (none: back to the base class). The caller keeps s alive while it is installed.
void setValueServices(ValueServices *s);
