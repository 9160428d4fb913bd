// Registers the statements and value functions that open the entry dialogs (FNUM, GSTR, SBOX, USBOX)
// with the engine; the workbench calls it, as it has widgets.
#pragma once

void register_dialog_statements();
