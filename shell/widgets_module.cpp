// The module libkolv_widgets.so: the widget half of the subsystems (the screens and the media) with Qt's
// GUI libraries, for tclrun, which loads it only for a script that can reach a subsystem. The module holds
// the same objects the workbench links directly; the engine and the core half it calls are the program's
// own (tclrun exports them), so both halves share one engine state.
#include "platform/QtDisplays.h"
#include "platform/module_entry.h"
#include "shell/subsystems.h"
#include "shell/widget_side.h"

#include <QApplication>

#include <fontconfig/fontconfig.h>

#include <memory>

namespace {

// The command line's widget application. Qt's font database frees fontconfig's current configuration when
// the application goes; when no text was drawn that configuration was never loaded, and fontconfig would
// first read all of it (a hundred files and every font folder's cache: half of a short screen run) only
// to free it. An empty configuration is made current first, and that is the one the database frees; one
// that drawing text loaded is freed by the switch, as the database would have freed it.
class CommandLineApplication final : public QApplication {
public:
    using QApplication::QApplication;
    ~CommandLineApplication() override
    {
        if (FcConfig *empty = FcConfigCreate()) {
            FcConfigSetCurrent(empty);
            FcConfigDestroy(empty); // once current, fontconfig holds a reference of its own
        }
    }
};

class Side final : public WidgetSide {
public:
    void install() override { install_widget_subsystems(); }

    std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv, bool &onDisplay) override
    {
        auto app = std::make_unique<CommandLineApplication>(argc, argv);
        onDisplay = QGuiApplication::platformName() != QLatin1String("offscreen");
        return app;
    }

    QList<QRect> displays() override { return platform::qtDisplays(); }
};

Side side;

} // namespace

KOLV_MODULE_ENTRY(widgets, WidgetSide, side)
