// WEBVIEW: an HTML page or file shown in a child view of a script window (Qt WebEngine).
#pragma once

#include <QString>

class QWidget;

namespace webview {
// Width 0: closes the newest view. Otherwise shows a new view at (x, y, w, h) in window's client pixels
// (one the window showed and closed before, when it has one) with the address in it (a URL, or the path
// of a file). Nothing without a window.
void WebViewTest(double x, double y, double w, double h, const QString &url, QWidget *window);
// The views still open (tests, and the end of a run).
int open_views();
void CloseAll();
} // namespace webview
