// The module of the HTML view: QWebEngineView.
#include "devices/media/webview_module.h"

#include "platform/module_entry.h"

#include <QUrl>
#include <QWebEngineView>

namespace {

class Engine final : public webview::EngineModule {
public:
    QWidget *makeView(QWidget *parent, const QRect &geometry, const QUrl &url) override
    {
        auto *v = new QWebEngineView(parent);
        v->setGeometry(geometry);
        v->setUrl(url);
        return v;
    }
};

Engine engine;

} // namespace

KOLV_MODULE_ENTRY(webview, webview::EngineModule, engine)
