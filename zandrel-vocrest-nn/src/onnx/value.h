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
struct Arena;
class TensorBudget;

/// What picks a run's plan: the shapes of its inputs and the outputs it asks for, and the
/// elements it is given (to scale the live set of a run of another length).
struct RunKey {
    std::vector<std::int64_t> words;
    std::int64_t input_elements = 0;
};

/// A run's tensors as the first run with its key took them: the bytes of each block in the
/// order asked for, and where it lives in the run's one block (`kept_apart` for the blocks that
/// outlive the run, its outputs).
struct RunPlan {
    static constexpr std::size_t kept_apart = static_cast<std::size_t>(-1);
    std::vector<std::size_t> bytes;
    std::vector<std::size_t> offsets;
    std::size_t arena_bytes = 0;
    std::size_t peak_bytes = 0;   // the arena and the blocks kept apart
};

/// The tensor memory of one model between its runs. A run takes an idle cache (or a new one)
/// and hands it back with its free blocks when it ends, so the next run reuses those blocks
/// instead of asking the allocator for every large tensor. Runs at the same time take different
/// caches. At most `retained_bytes` of free blocks are kept over all idle caches; the rest go
/// back to the system when a run ends, and the pages of the kept ones are handed back too (their
/// contents are never needed), so kept blocks hold address space, not memory.
/// A run whose key has been seen before takes its tensors from one block (an arena) laid out
/// by the plan the first such run left; the arenas of ended runs wait for the next ones, and
/// when no run of the model is under way or waiting, all but `idle_bytes` of the kept memory
/// goes back to the system.
class BlockStore {
public:
    explicit BlockStore(std::size_t retained_bytes, std::size_t idle_bytes = static_cast<std::size_t>(-1))
        : retained_bytes_(retained_bytes), idle_bytes_(idle_bytes) {}
    ~BlockStore();
    BlockStore(const BlockStore&) = delete;
    BlockStore& operator=(const BlockStore&) = delete;

    std::shared_ptr<BlockCache> take();
    void give_back(std::shared_ptr<BlockCache> cache);
    /// Bytes of the free blocks kept for the next runs.
    std::size_t retained() const;

    std::shared_ptr<const RunPlan> plan(const RunKey& key) const;
    void keep_plan(const RunKey& key, std::shared_ptr<const RunPlan> plan);
    /// The bytes a run with this key will hold at its peak: its plan's, else scaled by length
    /// from the plan of the known length nearest to it, else `unknown`.
    std::size_t estimate(const RunKey& key, std::size_t unknown) const;

    /// An idle arena of at least `bytes`, or a new one; idle arenas are freed first while the
    /// arenas of this store would otherwise pass `bound`.
    std::shared_ptr<Arena> take_arena(std::size_t bytes, std::size_t bound);
    /// The largest idle arena, or none: a run without a plan fills it where there is room.
    std::shared_ptr<Arena> take_idle_arena();
    void give_back_arena(std::shared_ptr<Arena> arena);
    /// Bytes of the idle arenas.
    std::size_t idle_arena_bytes() const;

    /// A run of the model has begun (it may still wait for the tensor budget) or ended; the
    /// last to end sends the kept memory past `idle_bytes` back to the system.
    void run_begins();
    void run_ends();

private:
    void release_idle();

    std::size_t retained_bytes_;
    std::size_t idle_bytes_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<BlockCache>> idle_;
    std::vector<std::pair<RunKey, std::shared_ptr<const RunPlan>>> plans_;
    std::vector<std::shared_ptr<Arena>> idle_arenas_;
    std::size_t arenas_in_use_bytes_ = 0;
    std::size_t runs_ = 0;
};

/// Installs the memory of one run on this thread while it lives: a block cache taken from
/// `store` and given back to it when the scope ends, or without a store a cache of its own,
/// freed with every block still in it at that point. Blocks taken while it lives count
/// against `max_live_bytes`; one past it throws std::length_error. A run inside a run on the
/// same thread gets memory of its own and hands the thread back to the outer one after.
/// With a `key`, the run follows the plan of the store for it (its tensors in one arena), or
/// records the plan for the next runs; with a `budget`, the run first waits its turn for the
/// bytes it will hold (a run inside a run reserves without waiting).
class RunBlocks {
public:
    explicit RunBlocks(std::size_t max_live_bytes, BlockStore* store = nullptr, const RunKey* key = nullptr,
                       TensorBudget* budget = nullptr);
    ~RunBlocks();
    RunBlocks(const RunBlocks&) = delete;
    RunBlocks& operator=(const RunBlocks&) = delete;

    /// True when the run took its tensors from a planned arena from start to end.
    bool followed_plan() const;

private:
    struct Saved;
    std::unique_ptr<Saved> outer_;
    BlockStore* store_ = nullptr;
    const RunKey* key_ = nullptr;
    TensorBudget* budget_ = nullptr;
};

/// True when `p` points into the arena of the run on this thread: a tensor that must be copied
/// out before it may outlive the run.
bool in_run_arena(const void* p);

/// While it lives, the blocks of the run on this thread come from its cache, never its arena
/// (for the copies of its outputs), and are left out of the plan it records.
class BlocksApart {
public:
    BlocksApart();
    ~BlocksApart();
    BlocksApart(const BlocksApart&) = delete;
    BlocksApart& operator=(const BlocksApart&) = delete;

private:
    bool was_;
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
