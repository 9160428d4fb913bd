// The recorder's answers to what the screens ask of it (pop-up lists, topographic map), installed with the
// subsystems.
#pragma once

void install_screen_sources();
