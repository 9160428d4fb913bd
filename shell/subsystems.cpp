#include "shell/subsystems.h"

#include "analysis/analysis_library.h"
#include "devices/devices_extension.h"
#include "devices/links/links_extension.h"
#include "devices/media/media_extension.h"
#include "questionnaire/results/test_statement.h"
#include "recorder/channel_settings.h"
#include "recorder/recorder_extension.h"
#include "screens/screens_library.h"
#include "shell/screen_sources.h"
#include "shell/shell_extension.h"

void install_subsystems()
{
    register_shell_extension();
    register_analysis_extension();
    register_screens_extension();
    register_recorder_extension();
    register_channel_settings_extension();
    register_devices_extension();
    register_device_links_extension();
    register_media_extension();
    register_questionnaire_extension();
    install_screen_sources();
}
