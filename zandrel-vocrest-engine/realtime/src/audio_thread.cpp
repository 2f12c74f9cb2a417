/*
 * Keeps one flag per thread that says whether the audio rules apply, and a breach count for the
 * whole process. The scopes save the flag, set it and put it back, so they must end in reverse
 * order, as block scoping ensures.
 */
#include "zandrel_vocrest_engine/audio_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace zandrel_vocrest_engine::audio_thread {

namespace {
thread_local bool inside = false;
std::atomic<std::uint64_t> breach_count{0};
#ifndef NDEBUG
std::atomic<bool> abort_on_breach{true};
#else
std::atomic<bool> abort_on_breach{false};
#endif
}  // namespace

bool in_callback() noexcept { return inside; }

CallbackScope::CallbackScope() noexcept : previous_(inside) { inside = true; }
CallbackScope::~CallbackScope() { inside = previous_; }

// Inside a callback the flag goes true, false, then true again, so checks resume after the wait.
AllowBlocking::AllowBlocking() noexcept : previous_(inside) { inside = false; }
AllowBlocking::~AllowBlocking() { inside = previous_; }

void breach(const char* what) noexcept {
    // Counted before the possible abort, so the count also works with aborting turned off.
    breach_count.fetch_add(1, std::memory_order_relaxed);
    if (abort_on_breach.load(std::memory_order_relaxed)) {
        std::fprintf(stderr, "zandrel-vocrest: audio thread: %s\n", what);
        std::abort();
    }
}

void set_abort_on_breach(bool abort) noexcept { abort_on_breach.store(abort, std::memory_order_relaxed); }

std::uint64_t breaches() noexcept { return breach_count.load(std::memory_order_relaxed); }

}  // namespace zandrel_vocrest_engine::audio_thread
