/*
 * Picks the display that shares the largest area with a frame, then limits the frame's corner to
 * it.
 */
#include "shell/placement.h"

#include <algorithm>

namespace placement {

QRect keepOnScreen(const QRect &frame, const QList<QRect> &displays)
{
    if (displays.isEmpty())
        return frame;
    QRect target = displays.first();
    qint64 best = 0;
    for (const QRect &d : displays) {
        const QRect overlap = d.intersected(frame);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (area > best) {
            best = area;
            target = d;
        }
    }
    QRect r = frame;
    // The outer max wins for a frame wider than the display. On a display spanning 0 to 1919, a
    // 400 wide frame at 1800 moves to 1520.
    const int x = std::max(target.left(), std::min(r.left(), target.right() + 1 - r.width()));
    const int y = std::max(target.top(), std::min(r.top(), target.bottom() + 1 - r.height()));
    r.moveTopLeft(QPoint(x, y));
    return r;
}

} // namespace placement
