// The bytes that the network runs of the whole process may hold in tensors at once: a run
// reserves its live set before it starts and waits while that would take the held total past
// the budget, so that memory no longer grows with the number of runs started side by side.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace zandrel_vocrest_nn::onnx {

class TensorBudget {
public:
    explicit TensorBudget(std::size_t capacity) : capacity_(capacity) {}
    TensorBudget(const TensorBudget&) = delete;
    TensorBudget& operator=(const TensorBudget&) = delete;

    /// The budget every model's runs share.
    static TensorBudget& process();

    std::size_t capacity() const;
    void set_capacity(std::size_t bytes);

    /// Waits until the run may start and reserves its bytes: they fit beside what the runs
    /// already started hold, or no run holds any (a run larger than the whole budget then runs
    /// alone). Runs start in the order they asked. `needed` is asked again each time the run's
    /// turn is looked at, since what a run needs may become known while it waits. Returns the
    /// bytes reserved. Must not be called by a thread that holds a reservation already (a run
    /// inside a run takes `reserve_now`), or it may wait for itself.
    std::size_t admit(const std::function<std::size_t()>& needed);

    /// Reserves without waiting: a run inside a run on the same thread, or a run that found it
    /// needs more than it reserved.
    void reserve_now(std::size_t bytes);

    void release(std::size_t bytes);

    /// Bytes reserved now, and the most reserved at once since the last `reset_peak`.
    std::size_t reserved() const;
    std::size_t peak() const;
    void reset_peak();

private:
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::size_t capacity_;
    std::size_t reserved_ = 0;
    std::size_t peak_ = 0;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace zandrel_vocrest_nn::onnx
