// The script's output file: OUTPUT creates it, APPEND opens it for appending, SAVE writes into it at
// once (nothing waits in a buffer of ours), CLOSE OUTPUT and the end of the run close it.
#pragma once

#include <QString>

class TCL_EXECUTE;

// OUTPUT: the file at path is created or emptied and becomes the output file; the one open before is
// closed. False when it cannot be opened for writing.
bool open_output(TCL_EXECUTE &ex, const QString &path);
// APPEND with one operand: the file (created when missing) becomes the output file, written at its end.
bool append_output(TCL_EXECUTE &ex, const QString &path);
// CLOSE OUTPUT, the two-operand APPEND and the end of the run: afterwards no output file is open.
void close_output(TCL_EXECUTE &ex);

// The end of a run: the output file is closed and the string tables are released.
void release_run_files(TCL_EXECUTE &ex);
