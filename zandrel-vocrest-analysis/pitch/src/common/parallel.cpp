#include "common/parallel.h"

#include <algorithm>

#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_analysis::parallel {

namespace pool = zandrel_vocrest_math::pool;

std::size_t worker_slots() {
    // One scratch slot per pool thread and one for the caller.
    static const std::size_t slots = [] {
        auto compute = pool::pool();
        return compute ? compute->slot_count() : std::size_t{1};
    }();
    return slots;
}

void for_each(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body) {
    if (count == 0) return;
    auto compute = pool::pool();
    const std::size_t slots = worker_slots();
    if (!compute || count == 1 || slots == 1) {
        for (std::size_t i = 0; i < count; ++i) body(0, i);
        return;
    }
    // Threads take the indices one by one as they come free, each with its own slot, so a
    // thread the system preempts holds back only the index it is on.
    if (compute->slot_count() <= slots) {
        compute->parallel_for_slots(count, body);
        return;
    }
    // A pool larger than the one the slots were counted for (tests replace the pool): one
    // contiguous chunk per slot.
    const std::size_t chunks = std::min(count, slots);
    compute->parallel_for(chunks, [&](std::size_t chunk) {
        const std::size_t first = chunk * count / chunks;
        const std::size_t last = (chunk + 1) * count / chunks;
        for (std::size_t i = first; i < last; ++i) body(chunk, i);
    });
}

}  // namespace zandrel_vocrest_analysis::parallel
