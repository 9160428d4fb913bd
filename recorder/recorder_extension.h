// The recorder interface as the script engine reaches it: the recorder statements, values and string
// items, and the closing of the ports at the end of every run, registered through the extension point.
#pragma once

// Registers the recorder's statements, values and string items with the engine (idempotent).
void register_recorder_extension();

#include <cstdint>

class TCL_EXECUTE;

// Tells a write into the loaded recording that did not happen (result -1): one printed line with the
// statement, what was to be written, the recording and the reason.
void tell_unwritten(TCL_EXECUTE &ex, const char *statement, const char *what, int32_t result);
