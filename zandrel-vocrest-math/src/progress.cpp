/*
 * A mutex-guarded flag that threads can poll or wait on, and adapters that map an inner step's
 * 0-to-1 progress onto part of an outer callback's range, handing back its answer: true to go on,
 * false to stop.
 */
#include "zandrel_vocrest_math/progress.h"

namespace zandrel_vocrest_math {

void DoneSignal::raise() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        raised_ = true;
    }
    changed_.notify_all();
}

bool DoneSignal::raised() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return raised_;
}

bool DoneSignal::wait_for(std::chrono::milliseconds poll) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A raise made before the call returns true at once; false means `poll` ran out first.
    return changed_.wait_for(lock, poll, [this] { return raised_; });
}

}  // namespace zandrel_vocrest_math

namespace zandrel_vocrest_math::progress {

// Holds `outer` by reference, as the adapters below do, so it must outlive the returned function.
ProgressFn scale(ProgressFn& outer, float share) {
    return [&outer, share](float x) { return outer(x * share); };
}

// With a = 0.2 and b = 0.6, x = 0.5 reports 0.4.
ProgressFn between(ProgressFn& outer, float a, float b) {
    return [&outer, a, b](float x) { return outer(a + x * (b - a)); };
}

ProgressFn start_and_span(ProgressFn& outer, float start, float span) {
    return [&outer, start, span](float x) { return outer(start + x * span); };
}

ProgressFn to_the_end(ProgressFn& outer, float start) {
    return [&outer, start](float x) { return outer(start + x * (1.0f - start)); };
}

ProgressFn fraction_cell(std::atomic<float>& fraction, const std::atomic<bool>& stop) {
    return [&fraction, &stop](float x) {
        fraction.store(x, std::memory_order_relaxed);
        return !stop.load(std::memory_order_acquire);
    };
}

ProgressFn stop_flag(const std::atomic<bool>& stop) {
    return [&stop](float) { return !stop.load(std::memory_order_acquire); };
}

ProgressFn never_cancels() {
    return [](float) { return true; };
}

}  // namespace zandrel_vocrest_math::progress
