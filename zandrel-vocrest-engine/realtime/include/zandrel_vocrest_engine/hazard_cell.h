// The single-writer publication cell: writers publish immutable values under the cell's lock,
// and the one real-time reader uses the newest value in place without locking, allocating or
// touching a reference count. A value is released only by a later publication, and only once
// the reader no longer announces it in its hazard slot.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "zandrel_vocrest_engine/debug_mutex.h"

namespace zandrel_vocrest_engine {

template <typename T>
class HazardCell {
public:
    using Shared = std::shared_ptr<const T>;

    /// A cell holding `first`.
    explicit HazardCell(T first = T{}) : HazardCell(std::make_shared<const T>(std::move(first))) {}
    explicit HazardCell(Shared first) {
        owned_.reserve(4);
        current_.store(first.get(), std::memory_order_seq_cst);
        owned_.push_back(std::move(first));
    }
    HazardCell(const HazardCell&) = delete;
    HazardCell& operator=(const HazardCell&) = delete;

    /// Makes `value` the current value and releases every older value that is neither current
    /// nor in the reader's hands. Any thread but the reader's; takes the cell's lock.
    void publish(Shared value) {
        if (!value) return;
        std::lock_guard lock(mutex_);
        current_.exchange(value.get(), std::memory_order_seq_cst);
        owned_.push_back(std::move(value));
        const T* current = current_.load(std::memory_order_seq_cst);
        const T* hazard = hazard_.load(std::memory_order_seq_cst);
        std::erase_if(owned_, [&](const Shared& held) { return held.get() != current && held.get() != hazard; });
    }
    void publish(T value) { publish(std::make_shared<const T>(std::move(value))); }

    /// A shared reference to the current value, for threads that may block.
    Shared snapshot() const {
        std::lock_guard lock(mutex_);
        const T* current = current_.load(std::memory_order_seq_cst);
        for (const Shared& held : owned_)
            if (held.get() == current) return held;
        std::fputs("zandrel-vocrest: current value is owned\n", stderr);
        std::abort();
    }

    /// The reader's hold on the current value: valid until it is dropped. Only one reader
    /// thread per cell, and one `Read` at a time.
    class Read {
    public:
        explicit Read(HazardCell& cell) : cell_(&cell) {
            const T* value = cell.current_.load(std::memory_order_seq_cst);
            for (;;) {
                cell.hazard_.exchange(value, std::memory_order_seq_cst);
                const T* again = cell.current_.load(std::memory_order_seq_cst);
                if (again == value) break;
                value = again;
            }
            value_ = value;
        }
        ~Read() { cell_->hazard_.store(nullptr, std::memory_order_release); }
        Read(const Read&) = delete;
        Read& operator=(const Read&) = delete;

        const T& operator*() const { return *value_; }
        const T* operator->() const { return value_; }
        const T* get() const { return value_; }

    private:
        HazardCell* cell_;
        const T* value_ = nullptr;
    };

    /// The lock-free read of the single real-time reader (no lock, no allocation, no
    /// reference count).
    Read read() { return Read(*this); }

    /// Values the cell keeps alive (the current one and one the reader may hold).
    std::size_t owned_count() const {
        std::lock_guard lock(mutex_);
        return owned_.size();
    }

private:
    std::atomic<const T*> current_{nullptr};
    std::atomic<const T*> hazard_{nullptr};
    mutable DebugMutex mutex_;
    std::vector<Shared> owned_;
};

}  // namespace zandrel_vocrest_engine
