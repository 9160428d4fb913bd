// The failure path of KOLV_ASSERT.
#include "engine/checks.h"

#include <cstdio>
#include <cstdlib>

#if defined(KOLV_CHECKS) || !defined(NDEBUG)
// Prints the place and the failed condition to stderr, then aborts, so it never returns.
void kolv_assert_failed(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: invariant failed: %s\n", file, line, condition);
    std::abort();
}
#endif
