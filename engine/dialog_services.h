// The engine's own file seam for the array statements: an array redefined from a number file (a1 = FILE)
// or from a column of a tab-separated text table (ST2A). The engine's file layer implements it; until it
// is installed, both report that the file could not be read. Everything that other subsystems answer
// comes through the extension point (extension.h), not through here.
#pragma once

#include <QString>

#include <cstdint>

struct ABUFF;

class StatementServices {
public:
    virtual ~StatementServices() = default;

    // Redefines the array with one element per line of a number file; 0 or negative.
    virtual int32_t loadArray(const QString &path, ABUFF &a);
    // Array a (1 .. 100) redefined from column c of a tab-separated text table; 0 or negative.
    virtual int32_t stringtable2array(const QString &path, uint16_t a, uint16_t c, uint16_t lines);
};

// The installed seam; the base until the file layer installs its own.
StatementServices &statement_services();
// Installs s (not owned; nullptr goes back to the base).
void install_statement_services(StatementServices *s);
