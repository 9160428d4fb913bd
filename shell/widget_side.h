// The widget half of the subsystems as the module libkolv_widgets.so (platform/module.h): what a front
// door that links only the core half (tclrun) needs of it once a script can reach a subsystem.
#pragma once

#include <QList>
#include <QRect>

#include <memory>

class QCoreApplication;

class WidgetSide {
public:
    // Registers the widget half of the subsystems (install_widget_subsystems).
    virtual void install() = 0;
    // A widget application for the command line; onDisplay: its platform shows windows on a display (not
    // Qt's offscreen platform).
    virtual std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv, bool &onDisplay) = 0;
    // The displays of that application, the main one first, in global coordinates.
    virtual QList<QRect> displays() = 0;

protected:
    ~WidgetSide() = default;
};
