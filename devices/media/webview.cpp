#include "devices/media/webview.h"

#include "devices/media/webview_module.h"
#include "platform/module.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QWidget>

#include <cmath>
#include <vector>

namespace webview {
namespace {

// Every view made in this run; webhnd is the newest, the one that width 0 closes.
std::vector<QPointer<QWidget>> &views()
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

} // namespace

void WebViewTest(double x, double y, double w, double h, const QString &url, QWidget *window)
{
    if (!window || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const int width = pixels(w);
    if (width == 0) {
        if (QWidget *v = webhnd.data()) {
            v->hide();
            v->deleteLater();
        }
        webhnd = nullptr;
        return;
    }
    auto *engine = module::get<EngineModule>("webview");
    if (!engine)
        return;
    QWidget *v = engine->makeView(window, QRect(pixels(x), pixels(y), width, pixels(h)), address(url));
    v->show();
    v->raise();
    webhnd = v;
    views().push_back(v);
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
    webhnd = nullptr;
}

} // namespace webview
