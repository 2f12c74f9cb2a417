// Shared file mappings whose resident pages the process hands back to the kernel as it goes:
// the registry of such mappings, the background releaser that empties them every millisecond,
// and the release of the part of one that a pass has read past.
#pragma once

#include <cstddef>
#include <span>

namespace zandrel_vocrest_math::mapped_pages {

/// Registers [at, at + bytes) (page-aligned, page-rounded) as a shared mapping of a file whose
/// pages may be dropped at any time: madvise(MADV_DONTNEED) on it only drops the process's page
/// table entries, the data stays in the file and the page cache, and the next access faults the
/// same values in again. A background thread drops every registered page every
/// millisecond; it runs only while mappings are registered.
void add(void* at, std::size_t bytes);

/// Unregisters the mapping at `at`. After this returns no release touches it, so it may be
/// unmapped. The last one stops and joins the background thread.
void remove(void* at);

/// Drops every registered page now. Never changes a value.
void release_all();

/// Drops the whole pages inside `range` that lie in a registered mapping: what a pass that
/// sweeps a long source has read past, so that it does not stay resident until the background
/// thread's next round. Memory outside the registered mappings (a heap buffer) is never
/// touched, so any span may be passed. Never changes a value. Takes a lock and makes a system
/// call: not for the audio threads; call it once per block of a pass, not per sample.
void release(std::span<const float> range);

/// `release` of `samples[first, last)`, clamped to the span (an empty or inverted range drops
/// nothing): what a block of a pass over positions of the whole source has read past.
void release(std::span<const float> samples, std::size_t first, std::size_t last);

/// For a pass over `samples` in items worked side by side by a compute pool's loop, whose
/// threads each take runs of neighbouring items in rising order: the calling thread's item
/// `item` is done with `samples[first, last)` (its later items read none of it again). The
/// thread drops what its own run has passed once `run_step` samples have gathered, and the rest
/// of its last run when it goes on with an item that does not follow, so that no thread holds
/// more than about `run_step` samples behind it; a run's last part is left to the background
/// releaser. The run is remembered per thread; any thread may call it.
void release_behind_item(std::span<const float> samples, std::size_t item, std::size_t first, std::size_t last);

/// `release_behind_item` for items of `item_samples` each: item `item` began at
/// `item * item_samples` and is done with what lies before the next one.
void release_behind_item(std::span<const float> samples, std::size_t item, std::size_t item_samples);

/// What one thread of a pass holds behind it at most, about: 256 kB of samples. Fifteen cores
/// then hold a few megabytes, and a drop costs little beside the reads of that many samples.
inline constexpr std::size_t run_step = std::size_t{1} << 16;

/// A forward pass over `samples`: `passed(position)` tells that the pass reads nothing before
/// `position` again, and drops what lies before it once at least `step` samples have gathered
/// since the last drop. Positions never go back; later ones at or past the end are clamped.
class ReleaseBehind {
public:
    /// About a megabyte of samples per drop: a call per block costs nothing beside the reads.
    static constexpr std::size_t default_step = std::size_t{1} << 18;

    explicit ReleaseBehind(std::span<const float> samples, std::size_t step = default_step)
        : samples_(samples), step_(step) {}

    void passed(std::size_t position);

private:
    std::span<const float> samples_;
    std::size_t step_;
    std::size_t released_ = 0;   // samples before this were dropped
};

}  // namespace zandrel_vocrest_math::mapped_pages
