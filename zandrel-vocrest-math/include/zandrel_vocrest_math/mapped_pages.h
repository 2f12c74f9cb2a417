// Shared file mappings whose resident pages the process hands back to the kernel as it goes:
// the registry of such mappings, the background releaser that empties them every few
// milliseconds, and the release of the part of one that a pass has read past.
#pragma once

#include <cstddef>
#include <span>

namespace zandrel_vocrest_math::mapped_pages {

/// Registers [at, at + bytes) (page-aligned, page-rounded) as a shared mapping of a file whose
/// pages may be dropped at any time: madvise(MADV_DONTNEED) on it only drops the process's page
/// table entries, the data stays in the file and the page cache, and the next access faults the
/// same values in again. A background thread drops every registered page every few
/// milliseconds; it runs only while mappings are registered.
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

/// For a pass over `samples` in items of `item_samples` each, worked in rising order side by
/// side (a compute pool's loop): item `item` drops the pages of the group of items a whole
/// group before it, once per group of about a megabyte, so that the drops stay few (each one
/// interrupts every core the process runs on) and behind the items still in flight. The last
/// groups are left to the background releaser.
void release_behind_item(std::span<const float> samples, std::size_t item, std::size_t item_samples);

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
