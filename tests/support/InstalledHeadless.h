// For programs without a test fixture (benchmarks, fuzz targets): one headless platform, installed on
// first use and kept for the life of the program.
#pragma once

#include "platform/HeadlessPlatform.h"

inline platform::HeadlessPlatform &headless()
{
    static platform::HeadlessPlatform p;
    static const bool installed = [] {
        platform::install(&p);
        return true;
    }();
    (void)installed;
    return p;
}
