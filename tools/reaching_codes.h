// The operation codes through which a compiled program reaches a subsystem when every subsystem is
// installed, listed at build time (tools/reaching_codes.cpp) for tclrun, which installs the widget half
// only for a program that names one of them.
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint16_t reaching_codes[];
extern const size_t reaching_code_count;
