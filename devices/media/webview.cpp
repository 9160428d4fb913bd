#include "devices/media/webview.h"

#include "devices/media/webview_module.h"
#include "platform/module.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace webview {
namespace {

// Every view made in this run; webhnd is the newest shown one, the one that width 0 closes.
std::vector<QPointer<QWidget>> &views()
{
    static std::vector<QPointer<QWidget>> v;
    return v;
}
// Closed views, hidden and emptied, each waiting in its window for the next page shown there.
//
// A closed view is never destroyed while its window lives. The browser view draws into a texture that
// the window composes, and the window's native window is made anew when the first such view arrives: a
// view destroyed (or a new one added) while the window shows another puts the window through that
// change again, in the middle of a run. And a view handed to deleteLater went at an unforeseeable moment:
// the interpreter runs outside the application's event loop, so Qt deletes it only when some nested loop
// next runs (a dialog, a timed run-loop slice), or never, each closed view keeping a whole browser page
// alive. So a closed view stays in its window, hidden, with an empty page, and the next WEBVIEW there
// shows it again; the window holds no more views than it ever showed at once. They go with their window,
// or at the end of the run.
std::vector<QPointer<QWidget>> &closed_views()
{
    static std::vector<QPointer<QWidget>> v;
    return v;
}
QPointer<QWidget> webhnd;

int pixels(double v)
{
    return std::isfinite(v) && std::fabs(v) < 32768 ? int(v) : 0;
}

QUrl address(const QString &text)
{
    const QFileInfo fi(text);
    if (!text.contains(QLatin1String("://")) && fi.exists())
        return QUrl::fromLocalFile(fi.absoluteFilePath());
    return QUrl::fromUserInput(text);
}

// A closed view of the window, taken from the waiting ones; null when it has none.
QWidget *take_closed_view(QWidget *window)
{
    std::vector<QPointer<QWidget>> &closed = closed_views();
    std::erase_if(closed, [](const QPointer<QWidget> &v) { return v.isNull(); });
    const auto it = std::find_if(closed.begin(), closed.end(),
                                 [window](const QPointer<QWidget> &v) { return v->parentWidget() == window; });
    if (it == closed.end())
        return nullptr;
    QWidget *v = it->data();
    closed.erase(it);
    return v;
}

} // namespace

void WebViewTest(double x, double y, double w, double h, const QString &url, QWidget *window)
{
    if (!window || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const int width = pixels(w);
    if (width == 0) {
        if (QWidget *v = webhnd.data()) {
            v->hide();
            // The page ends (sounds, scripts, loading) as if its window had gone, and leaves nothing of
            // itself for the next page shown in this view.
            if (auto *engine = module::if_loaded<EngineModule>("webview"))
                engine->clear(v);
            closed_views().push_back(v);
        }
        webhnd = nullptr;
        return;
    }
    auto *engine = module::get<EngineModule>("webview");
    if (!engine)
        return;
    QWidget *v = take_closed_view(window);
    if (!v) {
        v = engine->makeView(window);
        views().push_back(v);
    }
    v->setGeometry(QRect(pixels(x), pixels(y), width, pixels(h)));
    engine->load(v, address(url));
    v->show();
    v->raise();
    webhnd = v;
}

int open_views()
{
    int n = 0;
    for (const QPointer<QWidget> &v : views())
        if (v && v->isVisible())
            ++n;
    return n;
}

void CloseAll()
{
    for (QPointer<QWidget> &v : views())
        if (v)
            delete v.data();
    views().clear();
    closed_views().clear();
    webhnd = nullptr;
}

} // namespace webview
