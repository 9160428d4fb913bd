// Plain stand-ins for the dialogs that scripts open (help window, subject data) until their own windows
// are built: modal, kept on a screen, and writing what the statements read back. The workbench registers
// the statements that open them (HELP, USERDATA); tclrun keeps the engine's stand-ins, which show nothing.
#pragma once

#include "engine/TCL_EXECUTE.h"

#include <QString>

#include <cstdint>

// What a HELP statement asks for. source is the script's text itself when it begins with "!" (literal
// true), otherwise the path of a text or rich-text file; x, y (screen), w, h and the font size all 0 =
// the dialog's own layout.
struct HelpRequest {
    QString source;
    bool literal = false;
    int x = 0, y = 0, w = 0, h = 0, size = 0;
};

// Reads HELP's operands (text x y w h size); x and y count from the bottom of the script screen and are
// turned into screen coordinates. A HELP without a text ends the run through the exception path.
HelpRequest read_help_request(TCL_EXECUTE &ex, PC_P &ic);

// The help window, modal until the user closes it.
void show_help_dialog(const HelpRequest &r);
// The subject-data dialog, modal; with config 0 only the identifier is editable. OK writes userinfo.
void run_user_data_dialog(uint8_t config);

// Registers HELP and USERDATA with the engine (the workbench, which has widgets).
void register_script_dialogs();
