// The process-wide tensor budget of network runs.

#include "onnx/tensor_budget.h"

#include <algorithm>
#include <exception>

namespace zandrel_vocrest_nn::onnx {

namespace {

// One 30 s SwiftF0 piece holds about 48 MB at its peak; the budget lets one such run go at a
// time (its operators still spread over every core) beside the small networks: two side by
// side, the octave check's pass beside the first, held a second arena for no time measured.
constexpr std::size_t process_capacity = std::size_t{64} << 20;

}  // namespace

TensorBudget& TensorBudget::process() {
    static TensorBudget budget(process_capacity);
    return budget;
}

std::size_t TensorBudget::capacity() const {
    std::lock_guard lock(mutex_);
    return capacity_;
}

void TensorBudget::set_capacity(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        capacity_ = bytes;
    }
    turn_.notify_all();
}

std::size_t TensorBudget::admit(const std::function<std::size_t()>& needed) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    for (;;) {
        lock.unlock();
        std::size_t bytes = 0;
        try {
            bytes = needed();
        } catch (const std::exception&) {
            bytes = static_cast<std::size_t>(-1);   // unknown: the run goes alone
        }
        lock.lock();
        if (serving_ == ticket && (reserved_ == 0 || (bytes <= capacity_ && reserved_ + bytes <= capacity_))) {
            reserved_ += std::min(bytes, capacity_);
            peak_ = std::max(peak_, reserved_);
            ++serving_;
            lock.unlock();
            turn_.notify_all();
            return std::min(bytes, capacity_);
        }
        turn_.wait(lock);
    }
}

void TensorBudget::reserve_now(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    reserved_ += bytes;
    peak_ = std::max(peak_, reserved_);
}

void TensorBudget::release(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        reserved_ -= std::min(bytes, reserved_);
    }
    turn_.notify_all();
}

std::size_t TensorBudget::reserved() const {
    std::lock_guard lock(mutex_);
    return reserved_;
}

std::size_t TensorBudget::peak() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

void TensorBudget::reset_peak() {
    std::lock_guard lock(mutex_);
    peak_ = reserved_;
}

}  // namespace zandrel_vocrest_nn::onnx
