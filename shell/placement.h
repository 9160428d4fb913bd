// Keeping windows and dialogs on a screen when a script or a stored layout places them.
#pragma once

#include <QList>
#include <QRect>

namespace placement {

// The frame moved (never resized) so that it lies on a display: on the display it overlaps most, or
// the first display when it overlaps none. A frame larger than the display keeps its top left corner on it.
QRect keepOnScreen(const QRect &frame, const QList<QRect> &displays);

} // namespace placement
