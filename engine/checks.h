// Invariant checks: KOLV_ASSERT stops the program with the condition, its file and line in debug and test
// builds (the sanitizer build defines KOLV_CHECKS); in the release build it compiles to nothing.
#pragma once

#if defined(KOLV_CHECKS) || !defined(NDEBUG)
[[noreturn]] void kolv_assert_failed(const char *condition, const char *file, int line);
#define KOLV_ASSERT(cond) ((cond) ? void(0) : kolv_assert_failed(#cond, __FILE__, __LINE__))
#else
#define KOLV_ASSERT(cond) ((void)0)
#endif
