#include "shell/subsystems.h"

#include "analysis/analysis_library.h"
#include "screens/screens_library.h"

void install_subsystems()
{
    register_analysis_extension();
    register_screens_extension();
}
