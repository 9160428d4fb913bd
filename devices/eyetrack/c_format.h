// Numbers in the texts and logs of the eye-tracker links: printf forms in the C number form (a decimal
// point) whatever the user's locale; the decimal option is applied afterwards where a log asks for it.
#pragma once

#include <QByteArray>
#include <QString>

template <typename... Args>
QByteArray c_format(const char *format, Args... args)
{
    return QString::asprintf(format, args...).toLatin1();
}
