// The engine's own spreadsheet seam for the numeric value functions: the cells and sizes of the current
// workbook (XLSD, XLSMR, XLSMC, XLSMS). The spreadsheet layer of the engine implements it; until it is
// installed, every value is 0. Everything
// that other subsystems answer comes through the extension point (extension.h), not through here.
#pragma once

#include <QString>

#include <cstdint>

class TCL_EXECUTE;

class ValueServices {
public:
    virtual ~ValueServices() = default;

    // The spreadsheet layer (0-based row and column).
    virtual double xls_dget(int32_t, int32_t) { return 0; }
    virtual int32_t xls_getrows() { return 0; }
    virtual int32_t xls_getcols() { return 0; }
    virtual int32_t xls_getsheets() { return 0; }
};

// The installed seam; the base class until the engine's spreadsheet layer installs its own.
ValueServices &valueServices();
// Installs s (none: back to the base class). The caller keeps s alive while it is installed.
void setValueServices(ValueServices *s);
