// The HTML view's module (libkolv_webview.so, devices/media/modules/): the browser engine's view, made
// only when a script first shows a page, so no other run loads the engine.
#pragma once

class QRect;
class QUrl;
class QWidget;

namespace webview {

class EngineModule {
public:
    // A new view, a child of parent at geometry, loading url (the caller shows it).
    virtual QWidget *makeView(QWidget *parent, const QRect &geometry, const QUrl &url) = 0;

protected:
    ~EngineModule() = default;
};

} // namespace webview
