// The module of the HTML view: QWebEngineView.
#include "devices/media/webview_module.h"

#include "platform/module_entry.h"

#include <QUrl>
#include <QWebEngineView>

namespace {

class Engine final : public webview::EngineModule {
public:
    QWidget *makeView(QWidget *parent) override
    {
        auto *v = new QWebEngineView(parent);
        v->hide();
        return v;
    }

    void load(QWidget *view, const QUrl &url) override
    {
        if (auto *v = qobject_cast<QWebEngineView *>(view))
            v->setUrl(url);
    }
};

Engine engine;

} // namespace

KOLV_MODULE_ENTRY(webview, webview::EngineModule, engine)
