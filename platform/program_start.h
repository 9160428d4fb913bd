// What every program of the workbench (the workbench itself, tclrun, qdfrun, spilc, termrun, recsim) sets
// up first in main, before it reads its command line, so that they all meet the system alike.
#pragma once

namespace program_start {

// A write past the file size limit (ulimit -f) fails with EFBIG instead of ending the program with
// SIGXFSZ, and a write to a pipe or socket whose reader has gone (standard output into `head`, a pages
// file whose reader stopped) fails with EPIPE instead of ending it with SIGPIPE: the writers then tell
// the file error as for a full disk, a run goes on to write its results, and the workbench keeps its
// unsaved documents.
void prepare();

} // namespace program_start
