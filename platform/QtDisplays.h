// The displays of a Qt GUI application as the platform layer lists them: the main one first, then the
// others, in global coordinates. The workbench's platform and tclrun's widget half (which has no platform
// of its own, only the display) both read them here.
#pragma once

#include <QGuiApplication>
#include <QList>
#include <QRect>
#include <QScreen>

namespace platform {

inline QList<QRect> qtDisplays()
{
    QList<QRect> list;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        list << primary->geometry();
    for (QScreen *s : QGuiApplication::screens())
        if (s != primary)
            list << s->geometry();
    if (list.isEmpty())
        list << QRect(0, 0, 1024, 768);
    return list;
}

} // namespace platform
