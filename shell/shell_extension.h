// The shell's share of the script language that needs no widgets, registered with the engine by
// install_subsystems() for the workbench and tclrun alike: the running document's file name (FNAM).
#pragma once

void register_shell_extension();
