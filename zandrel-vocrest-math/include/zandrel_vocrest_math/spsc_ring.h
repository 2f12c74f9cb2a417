// A lock-free ring for exactly one producer thread and one consumer thread: the audio thread
// and its worker exchange take buffers and sample blocks through it without locks or
// allocation.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace zandrel_vocrest_math::spsc {

/// The size of the cache line the two indices are kept apart by.
inline constexpr std::size_t cache_line = 64;

namespace detail {

/// The ring itself, shared by its two ends. The capacity is a power of two; `head` counts
/// pushes and `tail` pops (both only grow, wrapping at 2^64), so head - tail is the fill.
/// Each end keeps the last value it saw of the other end's index on its own cache line and
/// reloads it only when the ring looks full or empty.
template <typename T>
struct Ring {
    explicit Ring(std::size_t slots) : mask(std::bit_ceil(slots < 1 ? std::size_t{1} : slots) - 1), cells(mask + 1) {}

    const std::size_t mask;
    std::vector<T> cells;
    alignas(cache_line) std::atomic<std::uint64_t> head{0};   // written by the producer
    alignas(cache_line) std::uint64_t tail_seen = 0;          // producer's copy of `tail`
    alignas(cache_line) std::atomic<std::uint64_t> tail{0};   // written by the consumer
    alignas(cache_line) std::uint64_t head_seen = 0;          // consumer's copy of `head`
};

}  // namespace detail

/// The pushing end. Movable, not copyable; use it from one thread at a time.
template <typename T>
class Producer {
public:
    Producer() = default;
    explicit Producer(std::shared_ptr<detail::Ring<T>> ring) : ring_(std::move(ring)) {}
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;
    Producer(Producer&&) noexcept = default;
    Producer& operator=(Producer&&) noexcept = default;

    /// Moves `value` into the ring and answers true; answers false and leaves `value` as it
    /// was when the ring is full. Never blocks, never allocates.
    bool push(T& value) {
        detail::Ring<T>& r = *ring_;
        const std::uint64_t head = r.head.load(std::memory_order_relaxed);
        if (head - r.tail_seen > r.mask) {
            r.tail_seen = r.tail.load(std::memory_order_acquire);
            if (head - r.tail_seen > r.mask) return false;
        }
        r.cells[head & r.mask] = std::move(value);
        r.head.store(head + 1, std::memory_order_release);
        return true;
    }
    bool push(T&& value) { return push(value); }

    /// Values waiting in the ring (exact on the producer's thread, at least the true count
    /// elsewhere while the consumer pops).
    std::size_t size() const {
        return static_cast<std::size_t>(ring_->head.load(std::memory_order_relaxed) -
                                        ring_->tail.load(std::memory_order_acquire));
    }
    bool full() const { return size() > ring_->mask; }
    std::size_t capacity() const { return ring_->mask + 1; }
    explicit operator bool() const { return ring_ != nullptr; }

private:
    std::shared_ptr<detail::Ring<T>> ring_;
};

/// The popping end. Movable, not copyable; use it from one thread at a time.
template <typename T>
class Consumer {
public:
    Consumer() = default;
    explicit Consumer(std::shared_ptr<detail::Ring<T>> ring) : ring_(std::move(ring)) {}
    Consumer(const Consumer&) = delete;
    Consumer& operator=(const Consumer&) = delete;
    Consumer(Consumer&&) noexcept = default;
    Consumer& operator=(Consumer&&) noexcept = default;

    /// The oldest value, or none when the ring is empty. Never blocks, never allocates (the
    /// slot keeps a moved-from value until the producer reuses it).
    std::optional<T> pop() {
        detail::Ring<T>& r = *ring_;
        const std::uint64_t tail = r.tail.load(std::memory_order_relaxed);
        if (tail == r.head_seen) {
            r.head_seen = r.head.load(std::memory_order_acquire);
            if (tail == r.head_seen) return std::nullopt;
        }
        std::optional<T> value(std::move(r.cells[tail & r.mask]));
        r.tail.store(tail + 1, std::memory_order_release);
        return value;
    }

    /// Values waiting in the ring (exact on the consumer's thread).
    std::size_t size() const {
        return static_cast<std::size_t>(ring_->head.load(std::memory_order_acquire) -
                                        ring_->tail.load(std::memory_order_relaxed));
    }
    bool empty() const { return size() == 0; }
    std::size_t capacity() const { return ring_->mask + 1; }
    explicit operator bool() const { return ring_ != nullptr; }

private:
    std::shared_ptr<detail::Ring<T>> ring_;
};

/// A new ring of at least `slots` places (rounded up to a power of two, at least 1) and its two
/// ends. `T` must be default-constructible and movable; every slot holds a `T` from the start,
/// so the ring allocates only here.
template <typename T>
std::pair<Producer<T>, Consumer<T>> ring(std::size_t slots) {
    auto shared = std::make_shared<detail::Ring<T>>(slots);
    return {Producer<T>(shared), Consumer<T>(std::move(shared))};
}

}  // namespace zandrel_vocrest_math::spsc
