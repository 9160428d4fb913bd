// The displays of a Qt GUI application as the platform layer lists them: the main one first, then the
// others, in global coordinates. The workbench's platform and tclrun's widget half (which has no platform
// of its own, only the display) both read them here.
#pragma once

#include <QGuiApplication>
#include <QList>
#include <QRect>
#include <QScreen>

namespace platform {

// Each display's whole area, or with usableOnly the part that windows may take (without panels and docks).
inline QList<QRect> qtDisplays(bool usableOnly = false)
{
    const auto area = [usableOnly](const QScreen *s) { return usableOnly ? s->availableGeometry() : s->geometry(); };
    QList<QRect> list;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        list << area(primary);
    for (QScreen *s : QGuiApplication::screens())
        if (s != primary)
            list << area(s);
    if (list.isEmpty())
        list << QRect(0, 0, 1024, 768);
    return list;
}

} // namespace platform
