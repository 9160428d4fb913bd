// The module libkolv_widgets.so: the widget half of the subsystems (the screens and the media) with Qt's
// GUI libraries, for tclrun, which loads it only for a script that can reach a subsystem. The module holds
// the same objects the workbench links directly; the engine and the core half it calls are the program's
// own (tclrun exports them), so both halves share one engine state.
#include "platform/module_entry.h"
#include "shell/subsystems.h"
#include "shell/widget_side.h"

#include <QApplication>

namespace {

class Side final : public WidgetSide {
public:
    void install() override { install_widget_subsystems(); }

    std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv, bool &onDisplay) override
    {
        auto app = std::make_unique<QApplication>(argc, argv);
        onDisplay = QGuiApplication::platformName() != QLatin1String("offscreen");
        return app;
    }
};

Side side;

} // namespace

KOLV_MODULE_ENTRY(widgets, WidgetSide, side)
