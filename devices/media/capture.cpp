// Video capture: the media module previews and records; loaded by the first capture a script starts, so
// while it is not loaded nothing previews.
#include "devices/media/capture.h"

#include "devices/media/media_module.h"

#include "platform/module.h"

namespace capture {
namespace {

media_module::Media *media()
{
    return module::if_loaded<media_module::Media>("media");
}

} // namespace

void InitCaptureEngine() {}

void ExitCaptureEngine()
{
    StopCapture();
}

bool StartCapture(int16_t x, int16_t y, int16_t w, int16_t h, QWidget *window, const QString &path,
                  int16_t coding, int16_t device)
{
    if (auto *m = module::get<media_module::Media>("media"))
        m->startCapture(x, y, w, h, window, path, coding, device);
    return true;
}

void StopCapture()
{
    if (auto *m = media())
        m->stopCapture();
}

bool previewing()
{
    auto *m = media();
    return m && m->previewing();
}

} // namespace capture
