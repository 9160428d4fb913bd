#include "shell/subsystems.h"

#include "analysis/analysis_library.h"
#include "devices/devices_extension.h"
#include "devices/links/links_extension.h"
#include "engine/extension.h"
#include "questionnaire/results/test_statement.h"
#include "recorder/channel_settings.h"
#include "recorder/recorder_extension.h"
#include "shell/shell_extension.h"

namespace {

// An empty registration under the name a widget-side registration uses: it holds that registration's
// place in the order in which the run hooks are called. A registration already there stays.
void keep_place(const char *name)
{
    if (extension_registered(name))
        return;
    EngineExtension e;
    e.name = name;
    register_extension(e);
}

} // namespace

void install_core_subsystems()
{
    const ExtensionBatch batch;
    register_shell_extension();
    register_analysis_extension();
    // The screens' four registrations (controls, graphs and the OpenGL side before the screens themselves:
    // at the end of a run they leave their windows before the windows close).
    keep_place("screen controls");
    keep_place("screen graphs");
    keep_place("screens-gl");
    keep_place("screens");
    register_recorder_extension();
    register_channel_settings_extension();
    register_devices_extension();
    register_device_links_extension();
    keep_place("media");
    register_questionnaire_extension();
}
