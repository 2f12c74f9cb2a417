#include "common/parallel.h"

#include <algorithm>

#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_analysis::parallel {

namespace pool = zandrel_vocrest_math::pool;

std::size_t worker_slots() {
    // Two contiguous chunks per thread (the caller helps too) keep the threads busy when
    // some of them start late; each chunk owns one scratch slot.
    static const std::size_t slots = [] {
        auto compute = pool::pool();
        return compute ? 2 * (compute->thread_count() + 1) : std::size_t{1};
    }();
    return slots;
}

void for_each(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body) {
    if (count == 0) return;
    const std::size_t chunks = std::min(count, worker_slots());
    if (chunks == 1) {
        for (std::size_t i = 0; i < count; ++i) body(0, i);
        return;
    }
    pool::parallel_for(chunks, [&](std::size_t chunk) {
        const std::size_t first = chunk * count / chunks;
        const std::size_t last = (chunk + 1) * count / chunks;
        for (std::size_t i = first; i < last; ++i) body(chunk, i);
    });
}

}  // namespace zandrel_vocrest_analysis::parallel
