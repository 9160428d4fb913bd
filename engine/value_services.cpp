/*
 * Routes readers to the current value services through a pointer that is never null.
 */
#include "engine/value_services.h"

namespace {
ValueServices null_values;
ValueServices *installed_values = &null_values;
} // namespace

ValueServices &valueServices()
{
    return *installed_values;
}

void setValueServices(ValueServices *s)
{
    installed_values = s ? s : &null_values;
}
