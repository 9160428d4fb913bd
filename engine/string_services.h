// The engine's own spreadsheet seam for string expressions: the cells and sheet names of the current
// workbook. The spreadsheet layer of the engine implements it; until it is installed, every text is empty. Everything
// that other subsystems answer comes through the extension point (extension.h), not through here.
#pragma once

#include <QString>

#include <cstdint>

class TCL_EXECUTE;

class StringServices {
public:
    virtual ~StringServices() = default;

    virtual QString xlsCell(uint16_t /*code*/, int32_t /*row*/, int32_t /*col*/) { return {}; } // `get_xls`
    virtual QString xlsSheetName(bool /*xlsx*/) { return {}; }
};

// The installed seam (a default object answering "" when none is installed).
StringServices &stringServices();
// Installs s (none puts the default back); the caller keeps ownership.
void setStringServices(StringServices *s);
