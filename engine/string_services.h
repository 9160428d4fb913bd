// The engine's own file and spreadsheet seam for string expressions: a file panel's choice (SELECT), one
// line of a text file (FILESTR, STRTOKL) and the cells and sheet names of the current workbook. The file and
// spreadsheet layers of the engine implement it; until they are installed, every text is empty. Everything
// that other subsystems answer comes through the extension point (extension.h), not through here.
#pragma once

#include <QString>

#include <cstdint>

class TCL_EXECUTE;

class StringServices {
public:
    virtual ~StringServices() = default;

    // `TCL_EXECUTE::SelectFile:opt1:opt2:`; a null text when nothing was selected.
    virtual QString selectFile(TCL_EXECUTE &, int32_t /*mode*/, const QString &, const QString &) { return {}; }
    // `TCL_EXECUTE::FileStr:path:` (the path has passed `ConstructPath:`); false when the file cannot be read.
    virtual bool fileLine(TCL_EXECUTE &, int32_t /*line*/, const QString & /*path*/, QString &text)
    {
        text.clear();
        return true;
    }
    virtual QString xlsCell(uint16_t /*code*/, int32_t /*row*/, int32_t /*col*/) { return {}; } // `get_xls`
    virtual QString xlsSheetName(bool /*xlsx*/) { return {}; }
};

// The installed seam (a default object answering "" when none is installed).
StringServices &stringServices();
// Installs s (none puts the default back); the caller keeps ownership.
void setStringServices(StringServices *s);
