// A short busy look before a thread goes to sleep. The server's two threads hand work to each
// other many thousand times a second and each answer comes within microseconds, far sooner
// than a sleeping thread is woken and scheduled again; a thread that looks for a little while
// first usually never sleeps, and a poster finds no sleeper to wake.
#pragma once

#include <chrono>
#include <thread>

namespace halo {

// Long enough to cover a hand-over's answer, short enough that a thread with nothing coming
// gives its processor back soon.
constexpr std::chrono::microseconds kSpinLimit{50};

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#else
    std::this_thread::yield();
#endif
}

// Looks at `ready` until it holds or `limit` has passed; true when it held. With one processor
// nobody else runs meanwhile, so there is no looking at all.
template <class Ready>
bool spinUntil(Ready ready, std::chrono::microseconds limit = kSpinLimit) {
    if (ready()) return true;
    static const bool worthIt = std::thread::hardware_concurrency() > 1;
    if (!worthIt || limit.count() <= 0) return false;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (int i = 0; i < 16; i++) {
            cpuRelax();
            if (ready()) return true;
        }
        // On a busy machine the thread being waited for may need this processor.
        std::this_thread::yield();
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
    }
}

} // namespace halo
