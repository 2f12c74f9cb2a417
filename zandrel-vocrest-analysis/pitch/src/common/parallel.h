// Data-parallel loops of the analysis on the process-wide compute pool, with results in
// index order; without a pool the loop runs on the calling thread. The values never depend
// on the number of threads.
#pragma once

#include <cstddef>
#include <functional>

namespace zandrel_vocrest_analysis::parallel {

/// Calls body(worker, index) for every index in [0, count); `worker` is a dense worker slot
/// number below worker_slots(), never shared by two calls running at once, so a body may keep
/// per-worker scratch in a vector. Which worker runs an index depends on the scheduling.
void for_each(std::size_t count, const std::function<void(std::size_t worker, std::size_t index)>& body);

/// Upper bound of the worker numbers passed by `for_each`.
std::size_t worker_slots();

}  // namespace zandrel_vocrest_analysis::parallel
