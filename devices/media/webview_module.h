// The HTML view's module (libkolv_webview.so, devices/media/modules/): the browser engine's view, made
// only when a script first shows a page, so no other run loads the engine.
#pragma once

class QUrl;
class QWidget;

namespace webview {

class EngineModule {
public:
    // A new view, a child of parent, hidden (the caller places and shows it).
    virtual QWidget *makeView(QWidget *parent) = 0;
    // Loads url into a view this module made.
    virtual void load(QWidget *view, const QUrl &url) = 0;
    // Ends the view's page (its sounds, scripts and loading stop, its renderer goes) and gives the view a
    // new, empty one: nothing the old page drew shows when the view is shown again.
    virtual void clear(QWidget *view) = 0;

protected:
    ~EngineModule() = default;
};

} // namespace webview
