// The module of the HTML view: QWebEngineView.
#include "devices/media/webview_module.h"

#include "platform/module_entry.h"

#include <QPointer>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEnginePage>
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

    void clear(QWidget *view) override
    {
        // A page only navigated away from keeps its last picture in the view until the next page has
        // drawn: shown again at once, the view would show the closed page. The view's own page goes with
        // its picture; the new page draws nothing until an address is loaded into it.
        auto *v = qobject_cast<QWebEngineView *>(view);
        if (!v)
            return;
        const QPointer<QWebEnginePage> old = v->page();
        v->setPage(new QWebEnginePage(old ? old->profile() : QWebEngineProfile::defaultProfile(), v));
        delete old.data(); // the view deletes only the page it made itself
    }
};

Engine engine;

} // namespace

KOLV_MODULE_ENTRY(webview, webview::EngineModule, engine)
