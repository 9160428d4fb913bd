#include "engine/dialog_services.h"

namespace {
StatementServices base_services;
StatementServices *installed = nullptr;
} // namespace

StatementServices &statement_services()
{
    return installed ? *installed : base_services;
}

void install_statement_services(StatementServices *s)
{
    installed = s;
}

int32_t StatementServices::loadArray(const QString &, ABUFF &) { return -1; }

int32_t StatementServices::stringtable2array(const QString &, uint16_t, uint16_t, uint16_t) { return -1; }
