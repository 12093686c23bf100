// Checked invariants. TIV_ASSERT(cond) states something the code relies on; in builds configured
// with TIV_ASSERTS (the dev and tsan presets) a false condition aborts at once with the place and
// the condition, so a broken invariant is caught where it breaks rather than far downstream. In
// other builds the condition is not evaluated (only compiled) and the check costs nothing.
// TIV_UNREACHABLE() marks a place control cannot reach, such as the end of a switch whose cases
// all return; in unchecked builds the code after it still runs as written.
#pragma once

#ifdef TIV_ASSERTS
#include <cstdio>
#include <cstdlib>

namespace tiv {
[[noreturn]] inline void AssertFailed(const char *what, const char *file, int line,
                                      const char *function) noexcept {
    std::fprintf(stderr, "%s:%d: %s: invariant broken: %s\n", file, line, function, what);
    std::fflush(stderr);
    std::abort();
}
} // namespace tiv

#define TIV_ASSERT(cond)                                                                           \
    ((cond) ? static_cast<void>(0) : ::tiv::AssertFailed(#cond, __FILE__, __LINE__, __func__))
#define TIV_UNREACHABLE() ::tiv::AssertFailed("unreachable", __FILE__, __LINE__, __func__)
#else
#define TIV_ASSERT(cond) static_cast<void>(sizeof(!(cond)))
#define TIV_UNREACHABLE() static_cast<void>(0)
#endif
