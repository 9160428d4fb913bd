// Video capture: a camera's live picture previewed in a rectangle of a script window and recorded to a
// file (Qt Multimedia's camera, capture session and recorder). Without a camera a preview shows nothing
// and records nothing.
#pragma once

#include <QString>

#include <cstdint>

class QWidget;

namespace capture {
// The run's start and end: the end stops a preview and a recording.
void InitCaptureEngine();
void ExitCaptureEngine();
// Without a running preview: shows camera device - 1 (devices 1..8; any other number the first camera)
// at (x, y, w, h) of window and, with a path, records it there. With a running preview: records to the
// path (an empty path stops recording). Always true.
bool StartCapture(int16_t x, int16_t y, int16_t w, int16_t h, QWidget *window, const QString &path,
                  int16_t coding, int16_t device);
void StopCapture();
// Whether a preview runs.
bool previewing();
} // namespace capture
