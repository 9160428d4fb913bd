/*
 * Installs the core half first and the widget half second, so that widget registrations find the
 * places kept for them.
 */
#include "shell/subsystems.h"

#include "devices/media/media_extension.h"
#include "engine/extension.h"
#include "screens/screens_library.h"
#include "shell/screen_sources.h"

void install_widget_subsystems()
{
    const ExtensionBatch batch;
    register_screens_extension();
    register_media_extension();
    install_screen_sources();
}

void install_subsystems()
{
    install_core_subsystems();
    install_widget_subsystems();
}
