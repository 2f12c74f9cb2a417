// Work beside the caller: one job on a thread of its own, whose owner collects its result
// while reporting its progress, stops it, or lets it run on unwatched. The one shape for every
// thread a stage or a command starts for itself (the compute pool runs data-parallel loops).
//
//     SideThread<Beats> beats([&](ProgressFn& progress) { return track_beats(samples, progress); });
//     ... other work on this thread ...
//     auto found = beats.collect(progress);   // Cancelled when `progress` answered "stop"
//
// The work receives a progress callback that records its fraction and answers "stop" once the
// owner stopped it; it must end soon after. Whatever it throws is carried across and rethrown
// by `collect`. An owner that must not wait for stopped work hands its thread over with
// `stop_and_leave`, to be joined later by whoever outlives the work's code. When the system
// grants no thread, the work runs on the caller's thread inside `collect` (or `detach`)
// instead, with the caller's own progress: results are the same either way, only the overlap
// is lost.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "zandrel_vocrest_math/contract.h"
#include "zandrel_vocrest_math/progress.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_math {

/// Where a side thread's work runs.
enum class Place : unsigned char {
    own_thread,   // a thread of its own when the system grants one, else the caller's
    caller,       // the caller's thread, inside `collect` or `detach` (no thread is asked for)
};

/// The thread of work that was asked to stop and not waited for: joined by `join`, or when the
/// handle goes, so that its holder decides when to wait (say, before the code it runs is unloaded).
/// An empty handle (no thread) joins nothing.
class LeftThread {
public:
    LeftThread() = default;
    explicit LeftThread(std::thread thread) noexcept : thread_(std::move(thread)) {}
    LeftThread(LeftThread&&) noexcept = default;
    LeftThread& operator=(LeftThread&& other) noexcept;
    LeftThread(const LeftThread&) = delete;
    LeftThread& operator=(const LeftThread&) = delete;
    ~LeftThread() { join(); }

    /// Waits for the thread to end; nothing when there is none or it was joined.
    void join() noexcept;

private:
    std::thread thread_;
};

/// The work of one side thread and what it gave, shared by the owner and the thread.
template <typename T>
class SideThread {
public:
    /// How often `collect` hands the work's fraction to the caller's progress while it waits.
    static constexpr std::chrono::milliseconds default_poll{20};

    /// Starts `work` (callable with a `ProgressFn&`, or with nothing, returning T) on a thread
    /// named `name` (at most 15 bytes are used; empty: unnamed). May throw `std::bad_alloc`.
    template <typename Work>
    explicit SideThread(Work work, std::string_view name = {}, Place place = Place::own_thread);

    SideThread(SideThread&&) noexcept = default;
    SideThread& operator=(SideThread&&) = delete;
    SideThread(const SideThread&) = delete;
    SideThread& operator=(const SideThread&) = delete;

    /// `stop_and_wait`, unless collected or detached.
    ~SideThread() { stop_and_wait(); }

    /// True when the work runs on a thread of its own; false when it waits for `collect`.
    bool on_own_thread() const { return thread_.joinable(); }

    /// The fraction the work last reported on its own thread: 0 before its first report, and
    /// while it waits for `collect` on the caller's thread.
    float fraction() const noexcept { return state_ ? state_->fraction.load(std::memory_order_relaxed) : 0.0f; }

    /// Waits for the work, giving `progress` the work's fraction every `poll` until it is done;
    /// a "stop" answer stops the work, and the wait goes on until it has ended. The work's
    /// result; `Cancelled` when `progress` or `stop_and_wait` stopped it; what the work threw is
    /// rethrown. Without a thread the work runs here, with `progress` itself. Called once.
    Result<T, Cancelled> collect(ProgressFn& progress, std::chrono::milliseconds poll = default_poll);
    /// `collect` without progress.
    Result<T, Cancelled> collect();

    /// Waits at most `poll` for the work on its own thread to end; true once it has, so that
    /// `collect` returns at once. True at once when the work waits for `collect` on the
    /// caller's thread.
    bool wait_for(std::chrono::milliseconds poll);

    /// Asks the work to stop and waits for it to end; whatever it gave or threw is dropped.
    /// Work that never got a thread never runs. Cannot fail; nothing after it.
    void stop_and_wait() noexcept;

    /// Asks the work to stop and returns at once, handing over its thread (an empty handle when
    /// there is none) for its holder to join later; whatever the work gives or throws is dropped.
    /// Work that never got a thread never runs. The work must own everything it reads, as it may
    /// still run. Cannot fail; nothing after it.
    LeftThread stop_and_leave() noexcept;

    /// Lets the work run to its end unwatched: nobody waits for the thread, and whatever the
    /// work gives or throws is dropped. The work must own everything it reads. Without a thread
    /// the work runs here and now, and what it throws leaves `detach`. Nothing after it.
    void detach();

private:
    using Slot = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        std::atomic<float> fraction{0.0f};
        std::atomic<bool> stop{false};
        DoneSignal done;
        std::optional<Slot> value;
        std::exception_ptr failure;
        std::function<Slot(ProgressFn&)> work;

        // Runs the work once with `progress` (none: a cell of `fraction` and `stop`), keeping
        // what it gives or throws; the work and everything it captured is released before
        // `done` is raised.
        void run(ProgressFn* progress) noexcept;
    };

    Result<T, Cancelled> result(bool refused);

    std::shared_ptr<State> state_;
    std::thread thread_;
    bool finished_ = false;   // collected, stopped or detached
};

namespace side_thread_detail {

/// Starts `body` on `thread` named `name`; false, with `thread` untouched, when the system
/// grants no thread.
bool start(std::thread& thread, std::function<void()> body, std::string_view name);

}  // namespace side_thread_detail

// ---- implementation ---------------------------------------------------------

template <typename T>
template <typename Work>
SideThread<T>::SideThread(Work work, std::string_view name, Place place) : state_(std::make_shared<State>()) {
    // The work is kept in the shared state, so a thread that could not be started leaves it
    // here for the fallback. A move-only work is held through a shared pointer, as
    // std::function copies.
    auto held = std::make_shared<Work>(std::move(work));
    state_->work = [held](ProgressFn& progress) -> Slot {
        if constexpr (std::is_invocable_v<Work&, ProgressFn&>) {
            if constexpr (std::is_void_v<T>) {
                (*held)(progress);
                return {};
            } else {
                return (*held)(progress);
            }
        } else {
            if constexpr (std::is_void_v<T>) {
                (*held)();
                return {};
            } else {
                return (*held)();
            }
        }
    };
    if (place == Place::caller) return;
    side_thread_detail::start(
        thread_,
        [state = state_] { state->run(nullptr); },
        name);
}

template <typename T>
void SideThread<T>::State::run(ProgressFn* progress) noexcept {
    try {
        if (progress != nullptr) {
            value.emplace(work(*progress));
        } else {
            ProgressFn cell = progress::fraction_cell(fraction, stop);
            value.emplace(work(cell));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        work = nullptr;
    } catch (...) {
        // A capture whose destructor throws: nothing to be done about it here.
    }
    done.raise();
}

template <typename T>
Result<T, Cancelled> SideThread<T>::collect(ProgressFn& progress, std::chrono::milliseconds poll) {
    ZANDREL_VOCREST_ASSERT(state_ && !finished_, "a side thread is collected once");
    finished_ = true;
    bool refused = false;
    if (thread_.joinable()) {
        while (!state_->done.wait_for(poll)) {
            if (!refused && !progress(state_->fraction.load(std::memory_order_relaxed))) {
                refused = true;
                state_->stop.store(true, std::memory_order_release);
            }
        }
        thread_.join();
    } else {
        ProgressFn watched = [&progress, &refused](float fraction) {
            if (progress(fraction)) return true;
            refused = true;
            return false;
        };
        state_->run(&watched);
    }
    return result(refused);
}

template <typename T>
Result<T, Cancelled> SideThread<T>::collect() {
    ProgressFn never = progress::never_cancels();
    return collect(never);
}

template <typename T>
Result<T, Cancelled> SideThread<T>::result(bool refused) {
    if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
    if (refused || state_->stop.load(std::memory_order_acquire) || !state_->value) return fail(Cancelled{});
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*state_->value);
    }
}

template <typename T>
bool SideThread<T>::wait_for(std::chrono::milliseconds poll) {
    ZANDREL_VOCREST_ASSERT(state_ && !finished_, "a side thread is waited for before it is collected");
    return !thread_.joinable() || state_->done.wait_for(poll);
}

template <typename T>
void SideThread<T>::stop_and_wait() noexcept {
    if (!state_ || finished_) return;
    finished_ = true;
    state_->stop.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
}

template <typename T>
LeftThread SideThread<T>::stop_and_leave() noexcept {
    if (!state_ || finished_) return {};
    finished_ = true;
    state_->stop.store(true, std::memory_order_release);
    return LeftThread(std::move(thread_));
}

template <typename T>
void SideThread<T>::detach() {
    ZANDREL_VOCREST_ASSERT(state_ && !finished_, "a side thread is detached once");
    finished_ = true;
    if (thread_.joinable()) {
        thread_.detach();
        return;
    }
    ProgressFn never = progress::never_cancels();
    state_->run(&never);
    if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
}

}  // namespace zandrel_vocrest_math
