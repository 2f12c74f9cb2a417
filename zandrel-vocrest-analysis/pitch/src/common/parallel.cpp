#include "common/parallel.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "zandrel_vocrest_math/denormal.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/side_thread.h"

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

bool for_each_in_flight(std::size_t count, std::size_t lanes, std::span<const std::uint64_t> weights,
                        zandrel_vocrest_math::ProgressFn& progress,
                        const std::function<void(std::size_t, zandrel_vocrest_math::ProgressFn&)>& body) {
    if (count == 0) return true;
    const std::uint64_t total = std::max<std::uint64_t>(std::accumulate(weights.begin(), weights.end(), std::uint64_t{0}), 1);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stop{false};
    auto weight = [&](std::size_t i) { return i < weights.size() ? weights[i] : std::uint64_t{0}; };
    // Asks the caller's bar on the calling thread only; elsewhere only the stop is read. The
    // lanes' own reports between pieces go out when the fraction moved; a piece's poll always
    // goes out, moved or not, since the answer is also the caller's stop, which a piece that
    // reports no progress must still hear.
    float reported = -1.0f;
    auto ask = [&](double within, bool poll) {
        if (stop.load(std::memory_order_relaxed)) return false;
        if (std::this_thread::get_id() != caller) return true;
        const double fraction = (static_cast<double>(done.load()) + within) / static_cast<double>(total);
        const auto x = static_cast<float>(std::min(fraction, 1.0));
        if (x == reported && !poll) return true;
        reported = x;
        if (!progress(x)) stop.store(true);
        return !stop.load(std::memory_order_relaxed);
    };
    auto lane = [&] {
        // Several indices run with flush-to-zero set, as the compute pool's tasks do; a lone
        // index runs in the caller's own mode.
        std::optional<zandrel_vocrest_math::denormal::DenormalGuard> flush_to_zero;
        if (count > 1) flush_to_zero.emplace();
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) return;
            const std::size_t i = next.fetch_add(1);
            if (i >= count) return;
            const auto share = static_cast<double>(weight(i));
            zandrel_vocrest_math::ProgressFn piece = [&](float x) { return ask(static_cast<double>(x) * share, true); };
            body(i, piece);
            done.fetch_add(weight(i));
            if (!ask(0.0, false)) return;
        }
    };
    // One lane on the calling thread, the others on threads of their own rather than on the
    // compute pool: a lane that waits (for the networks' shared tensor memory, say) then holds
    // no pool thread, which the running indices' own parallel loops need.
    const std::size_t n = std::clamp<std::size_t>(lanes, 1, count);
    std::vector<zandrel_vocrest_math::SideThread<void>> others;
    others.reserve(n - 1);
    for (std::size_t k = 1; k < n; ++k) others.emplace_back([&lane] { lane(); }, "zv-lane");
    lane();
    zandrel_vocrest_math::ProgressFn waiting = [&](float) { return ask(0.0, true); };
    for (auto& other : others) (void)other.collect(waiting);
    return !stop.load() && ask(0.0, false);
}

}  // namespace zandrel_vocrest_analysis::parallel
