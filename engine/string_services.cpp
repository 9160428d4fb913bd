/*
 * Holds one process-wide pointer that never becomes null, because installing null restores the
 * built-in default object.
 */
#include "engine/string_services.h"

namespace {
StringServices default_services;
StringServices *installed = &default_services;
} // namespace

StringServices &stringServices()
{
    return *installed;
}

void setStringServices(StringServices *s)
{
    installed = s ? s : &default_services;
}
