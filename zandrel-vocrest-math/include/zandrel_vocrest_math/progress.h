// Progress and cancellation, one shape for every long operation (analysis, networks,
// rendering, commands): a callback that takes the fraction done and answers whether to go
// on, the `Cancelled` error of a stopped operation, and adapters that map a stage's own
// 0-to-1 fraction onto its slice of an outer bar.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace zandrel_vocrest_math {

/// The progress callback: takes the fraction done (0 to 1 on the receiver's own bar) and
/// answers true to go on, false to stop. Borrowed for the call that receives it and called
/// only on the thread that runs that operation.
using ProgressFn = std::function<bool(float)>;

/// The error value of an operation whose callback answered "stop". Carries nothing.
struct Cancelled {
    friend bool operator==(Cancelled, Cancelled) = default;
};

/// Work on another thread says it is done; its owner waits, reporting progress between
/// waits, and wakes as soon as the work is done rather than at the end of a poll interval.
class DoneSignal {
public:
    /// Called once by the worker, as its last act on shared state.
    void raise();
    bool raised() const;
    /// Waits until raised or until `poll` has passed; answers whether it is raised.
    bool wait_for(std::chrono::milliseconds poll);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

namespace progress {

// Each adapter borrows `outer`, which must outlive it, and returns the outer answer.

/// x -> x * share.
ProgressFn scale(ProgressFn& outer, float share);

/// x -> a + x * (b - a), computed in 32-bit floats (a stage between two bar positions).
ProgressFn between(ProgressFn& outer, float a, float b);

/// x -> start + x * span.
ProgressFn start_and_span(ProgressFn& outer, float start, float span);

/// x -> start + x * (1 - start).
ProgressFn to_the_end(ProgressFn& outer, float start);

/// Writes x to `fraction` and answers "continue" while `stop` is clear; calls no outer
/// callback. For work on another thread whose owner combines the fractions.
ProgressFn fraction_cell(std::atomic<float>& fraction, const std::atomic<bool>& stop);

/// Answers "continue" while `stop` is clear and "stop" once it is set.
ProgressFn stop_flag(const std::atomic<bool>& stop);

/// Answers "continue" always and reports nothing.
ProgressFn never_cancels();

}  // namespace progress
}  // namespace zandrel_vocrest_math
