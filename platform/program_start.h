// What every program of the workbench (the workbench itself, tclrun, qdfrun, spilc, termrun, recsim) sets
// up first in main, before it reads its command line, so that they all meet the system alike.
#pragma once

namespace program_start {

// A write past the file size limit (ulimit -f) fails with EFBIG instead of ending the program with
// SIGXFSZ: the writers then tell the file error as for a full disk, and the workbench keeps its unsaved
// documents.
void prepare();

} // namespace program_start
