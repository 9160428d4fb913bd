// Numbers in the texts and logs of the eye-tracker links: printf forms in the C number form (a decimal
// point) whatever the user's locale; the decimal option is applied afterwards where a log asks for it.
#pragma once

#include "engine/safe_format.h"

#include <QByteArray>
#include <QLatin1String>
#include <QString>

#include <type_traits>

// Whole numbers (and texts) into a printf form.
template <typename... Args>
QByteArray c_format(const char *format, Args... args)
{
    static_assert((!std::is_floating_point_v<Args> && ...), "a real number goes through c_number");
    return QString::asprintf(format, args...).toLatin1();
}

// One real number in a printf form of one conversion, rounded as the C library rounds (0.125 in "%1.2f"
// is "0.12", as the logs' readers expect), through the engine's formatter.
inline QByteArray c_number(const char *format, double v)
{
    return safe_format_double(QLatin1String(format), v).toLatin1();
}
