// The audio-thread rules made checkable: a thread marks the span of an audio callback, and
// code that must never run there (locking, waiting) asks whether it is inside one. A breach
// is counted and, in builds with assertions, stops the program with the breach named.
#pragma once

#include <cstdint>

namespace zandrel_vocrest_engine::audio_thread {

/// True while the calling thread is inside an audio callback (a `CallbackScope` lives) and no
/// `AllowBlocking` scope has lifted the rule.
bool in_callback() noexcept;

/// Marks the calling thread as running an audio callback for its lifetime; scopes nest.
class CallbackScope {
public:
    CallbackScope() noexcept;
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    bool previous_;
};

/// Lifts the rule for the one place of a callback that may wait (offline processing).
class AllowBlocking {
public:
    AllowBlocking() noexcept;
    ~AllowBlocking();
    AllowBlocking(const AllowBlocking&) = delete;
    AllowBlocking& operator=(const AllowBlocking&) = delete;

private:
    bool previous_;
};

/// Records a breach named by `what` (a static text): counts it, and aborts with the name on
/// standard error when assertions are on.
void breach(const char* what) noexcept;

/// Whether a breach stops the program (on by default where assertions are on). Tests that
/// provoke a breach on purpose turn it off.
void set_abort_on_breach(bool abort) noexcept;

/// Breaches recorded in this process so far.
std::uint64_t breaches() noexcept;

}  // namespace zandrel_vocrest_engine::audio_thread
