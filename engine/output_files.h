// The script's output file: OUTPUT creates it, APPEND opens it for appending, SAVE writes into it at
// once (nothing waits in a buffer of ours), CLOSE OUTPUT and the end of the run close it.
#pragma once

#include <QString>

class TCL_EXECUTE;

// OUTPUT: the file at path is created or emptied and becomes the output file; the one open before is
// closed. A file that another program holds (the lock of a write in place) is emptied once that program
// lets go: the run waits as every write in place waits (20 seconds at most, told, and ended by the stop
// chord or the dialog's Cancel). False when it cannot be opened for writing or the wait was refused (the
// reason then given by take_kept_copy_notice).
bool open_output(TCL_EXECUTE &ex, const QString &path);
// APPEND with one operand: the file (created when missing) becomes the output file, written at its end;
// it waits for another program's lock as OUTPUT does.
bool append_output(TCL_EXECUTE &ex, const QString &path);
// The items of one statement (SAVE) go into the output file as one change of it, between these two: a
// regular file under the lock of a write in place, so that a program that holds the file is not written
// over and sees no half statement. False, nothing to write, when the wait for another program's lock was
// refused; the print window then says "STATEMENT: cannot write PATH: REASON". True without an output file.
bool begin_output_change(TCL_EXECUTE &ex, const char *statement);
void end_output_change(TCL_EXECUTE &ex);
// CLOSE OUTPUT, the two-operand APPEND and the end of the run: afterwards no output file is open.
void close_output(TCL_EXECUTE &ex);

// The end of a run: the output file is closed and the string tables are released.
void release_run_files(TCL_EXECUTE &ex);
