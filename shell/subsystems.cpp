#include "shell/subsystems.h"

#include "analysis/analysis_library.h"
#include "shell/shell_extension.h"

void install_subsystems()
{
    register_shell_extension();
    register_analysis_extension();
}
