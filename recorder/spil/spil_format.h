// printf-style formatting into a byte string, for the listing and the S-records.
#pragma once

#include <QByteArray>

#include <cstdarg>
#include <cstdio>

namespace spil {

[[gnu::format(printf, 1, 2)]] inline QByteArray bformat(const char *form, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, form);
    const int n = std::vsnprintf(buf, sizeof buf, form, ap);
    va_end(ap);
    return QByteArray(buf, n < 0 ? 0 : n < int(sizeof buf) ? n : int(sizeof buf) - 1);
}

} // namespace spil
