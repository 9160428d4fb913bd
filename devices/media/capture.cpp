#include "devices/media/capture.h"

#include <QApplication>
#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaRecorder>
#include <QPointer>
#include <QUrl>
#include <QVideoWidget>

#include <memory>

namespace capture {
namespace {

bool capture_activ = false;

struct Preview {
    std::unique_ptr<QCamera> camera;
    std::unique_ptr<QMediaCaptureSession> session;
    std::unique_ptr<QMediaRecorder> recorder;
    QPointer<QVideoWidget> widget;
} preview;

void cap_record(const QString &path)
{
    if (preview.recorder) {
        preview.recorder->stop();
        preview.recorder.reset();
    }
    if (path.isEmpty() || !preview.session || !preview.camera)
        return;
    preview.recorder = std::make_unique<QMediaRecorder>();
    preview.session->setRecorder(preview.recorder.get());
    preview.recorder->setOutputLocation(QUrl::fromLocalFile(path));
    preview.recorder->record();
}

void cap_preview(int16_t x, int16_t y, int16_t w, int16_t h, QWidget *window, int index)
{
    if (index < 0) {
        cap_record(QString());
        if (preview.camera)
            preview.camera->stop();
        preview.session.reset();
        preview.camera.reset();
        delete preview.widget.data();
        return;
    }
    // Cameras and their picture need the window system.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (index >= cameras.size())
        return;
    preview.camera = std::make_unique<QCamera>(cameras.at(index));
    preview.session = std::make_unique<QMediaCaptureSession>();
    preview.session->setCamera(preview.camera.get());
    if (window) {
        auto *v = new QVideoWidget(window);
        v->setGeometry(x, y, std::max<int>(w, 1), std::max<int>(h, 1));
        v->setAttribute(Qt::WA_TransparentForMouseEvents);
        preview.session->setVideoOutput(v);
        v->show();
        v->raise();
        preview.widget = v;
    }
    preview.camera->start();
}

} // namespace

void InitCaptureEngine() {}

void ExitCaptureEngine()
{
    StopCapture();
}

bool StartCapture(int16_t x, int16_t y, int16_t w, int16_t h, QWidget *window, const QString &path, int16_t,
                  int16_t device)
{
    if (!capture_activ) {
        cap_preview(x, y, w, h, window, device >= 1 && device <= 8 ? device - 1 : 0);
        capture_activ = true;
        if (!path.isEmpty())
            cap_record(path);
    } else {
        cap_record(path);
    }
    return true;
}

void StopCapture()
{
    if (!capture_activ)
        return;
    cap_preview(0, 0, 0, 0, nullptr, -1);
    capture_activ = false;
}

bool previewing()
{
    return capture_activ;
}

} // namespace capture
