// The recorder interface as the script engine reaches it: the recorder statements, values and string
// items, and the closing of the ports at the end of every run, registered through the extension point.
#pragma once

// Registers the recorder's statements, values and string items with the engine (idempotent).
void register_recorder_extension();
