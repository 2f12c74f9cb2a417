// Data-parallel loops of the analysis on the process-wide compute pool, with results in
// index order; without a pool the loop runs on the calling thread. The values never depend
// on the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "zandrel_vocrest_math/progress.h"

namespace zandrel_vocrest_analysis::parallel {

/// Calls body(worker, index) for every index in [0, count); `worker` is a dense worker slot
/// number below worker_slots(), never shared by two calls running at once, so a body may keep
/// per-worker scratch in a vector. Which worker runs an index depends on the scheduling.
void for_each(std::size_t count, const std::function<void(std::size_t worker, std::size_t index)>& body);

/// Upper bound of the worker numbers passed by `for_each`.
std::size_t worker_slots();

/// Calls body(index, piece_progress) for every index in [0, count), at most `lanes` at a time:
/// each lane takes the next index as soon as its last one is done, so that no lane waits for
/// the others between indices. One lane runs on the calling thread, the others on threads of
/// their own, so that a lane waiting for a shared resource holds no compute-pool thread.
/// `weights[index]` is the index's share of the bar (any unit);
/// `progress` hears the finished indices' share plus the running one's `piece_progress`
/// fraction, and is called only on the calling thread (indices that run elsewhere report
/// nothing until they are done). Once `progress` answers stop, every `piece_progress` answers
/// stop and no further index starts. Answers false when stopped.
bool for_each_in_flight(std::size_t count, std::size_t lanes, std::span<const std::uint64_t> weights,
                        zandrel_vocrest_math::ProgressFn& progress,
                        const std::function<void(std::size_t index, zandrel_vocrest_math::ProgressFn& piece)>& body);

}  // namespace zandrel_vocrest_analysis::parallel
