// Typed tensors inside the runtime: a shape and a read-only block of elements that is
// either owned (shared) or borrowed from the model bytes or a caller's input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zandrel_vocrest_nn/onnx.h"

namespace zandrel_vocrest_nn::onnx {

using Shape = std::vector<std::int64_t>;
using zandrel_vocrest_math::fail;

/// The product of two sizes, or the largest int64 when it overflows (shapes come from model
/// files, so their products must not be undefined).
inline std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::int64_t>::max() : r;
}

/// The number of elements of a shape; saturates at the largest int64 (see `saturating_mul`).
inline std::int64_t element_count(const Shape& shape) {
    std::int64_t n = 1;
    for (auto d : shape) n = saturating_mul(n, d);
    return n;
}

inline std::size_t element_size(ElementType type) {
    switch (type) {
    case ElementType::f32: return 4;
    case ElementType::i32: return 4;
    case ElementType::i64: return 8;
    case ElementType::f64: return 8;
    case ElementType::u8:
    case ElementType::i8:
    case ElementType::boolean: return 1;
    }
    return 1;
}

struct Value {
    ElementType type = ElementType::f32;
    Shape shape;
    std::shared_ptr<const void> owner;   // keeps `data` alive; empty when borrowed
    const void* data = nullptr;

    std::int64_t count() const { return element_count(shape); }
    std::size_t rank() const { return shape.size(); }
    template <typename T>
    const T* get() const { return static_cast<const T*>(data); }
};

template <typename T> constexpr ElementType type_of();
template <> constexpr ElementType type_of<float>() { return ElementType::f32; }
template <> constexpr ElementType type_of<double>() { return ElementType::f64; }
template <> constexpr ElementType type_of<std::int64_t>() { return ElementType::i64; }
template <> constexpr ElementType type_of<std::int32_t>() { return ElementType::i32; }
template <> constexpr ElementType type_of<std::uint8_t>() { return ElementType::u8; }
template <> constexpr ElementType type_of<std::int8_t>() { return ElementType::i8; }

/// A block of at least `bytes` bytes, 64-byte aligned. While a run is active on this thread
/// (see `RunBlocks`) large blocks come from and return to that run's cache, so a graph does
/// not fault fresh pages in for every intermediate tensor.
std::shared_ptr<void> allocate_block(std::size_t bytes);

struct BlockCache;

/// The block caches of one model between its runs. A run takes an idle cache (or a new one)
/// and hands it back with its free blocks when it ends, so the next run reuses pages that are
/// already mapped instead of faulting fresh ones in for every large tensor. Runs at the same
/// time take different caches. At most `retained_bytes` of free blocks are kept over all idle
/// caches; the rest go back to the system when a run ends, and the system may reclaim the
/// pages of the kept ones when it runs short of memory (their contents are never needed).
class BlockStore {
public:
    explicit BlockStore(std::size_t retained_bytes) : retained_bytes_(retained_bytes) {}
    ~BlockStore();
    BlockStore(const BlockStore&) = delete;
    BlockStore& operator=(const BlockStore&) = delete;

    std::shared_ptr<BlockCache> take();
    void give_back(std::shared_ptr<BlockCache> cache);
    /// Bytes of the free blocks kept for the next runs.
    std::size_t retained() const;

private:
    std::size_t retained_bytes_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<BlockCache>> idle_;
};

/// Installs a block cache for the runs on this thread while it lives: one taken from `store`
/// and given back to it when the outermost scope ends, or without a store a cache of its own,
/// freed with every block still in it at that point. Blocks taken while it lives count
/// against `max_live_bytes`; one past it throws std::length_error.
class RunBlocks {
public:
    explicit RunBlocks(std::size_t max_live_bytes, BlockStore* store = nullptr);
    ~RunBlocks();
    RunBlocks(const RunBlocks&) = delete;
    RunBlocks& operator=(const RunBlocks&) = delete;

private:
    bool installed_ = false;
    BlockStore* store_ = nullptr;
};

/// A new owned value of `count(shape)` uninitialised elements; `out` receives the pointer.
/// The element count of a shape about to be allocated; throws std::length_error for a
/// negative dimension or a count past 2^29 elements (a run turns that into an error text).
std::int64_t checked_count(const Shape& shape);

template <typename T>
Value make_value(Shape shape, T*& out, ElementType type = type_of<T>()) {
    const std::int64_t n = checked_count(shape);
    std::shared_ptr<void> block = allocate_block(static_cast<std::size_t>(n > 0 ? n : 1) * sizeof(T));
    out = static_cast<T*>(block.get());
    Value v;
    v.type = type;
    v.shape = std::move(shape);
    v.data = block.get();
    v.owner = std::move(block);
    return v;
}

/// The same elements under another shape (no copy).
inline Value reshaped(const Value& v, Shape shape) {
    Value r = v;
    r.shape = std::move(shape);
    return r;
}

/// Calls `f(T{})` with the C++ type of a numeric element type; booleans are uint8_t.
template <typename F>
decltype(auto) dispatch(ElementType type, F&& f) {
    switch (type) {
    case ElementType::f32: return f(float{});
    case ElementType::f64: return f(double{});
    case ElementType::i64: return f(std::int64_t{});
    case ElementType::i32: return f(std::int32_t{});
    case ElementType::i8: return f(std::int8_t{});
    case ElementType::u8:
    case ElementType::boolean: return f(std::uint8_t{});
    }
    return f(float{});
}

std::string shape_text(const Shape& shape);

}  // namespace zandrel_vocrest_nn::onnx
