#include "zandrel_vocrest_math/mapped_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

namespace zandrel_vocrest_math::mapped_pages {

namespace {

// How long a mapped page stays resident after its last use at most (about). The render's
// regions, walked side by side on every core, touch mapped samples at several gigabytes a
// second: each round drops what the last millisecond touched, a few megabytes, where a longer
// period left tens of megabytes behind at its end. A round over mappings whose pages are mostly
// gone is a short page-table walk, and a page touched again after its drop refaults from the
// page cache without a read.
constexpr auto release_period = std::chrono::milliseconds(1);

std::uintptr_t page_size() {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

// The registered mappings, and the background thread that hands their resident pages back to
// the kernel. The thread runs only while mappings are registered: the last one removed stops
// and joins it, so a plug-in library can be unloaded once its instances are gone.
class Registry {
public:
    // Never destroyed: mappings may still live while statics are destroyed at exit.
    static Registry& instance() {
        static auto* registry = new Registry;
        return *registry;
    }

    void add(void* at, std::size_t bytes) {
        const std::lock_guard lock(mutex_);
        live_.emplace(reinterpret_cast<std::uintptr_t>(at), bytes);
        if (!releaser_.joinable()) releaser_ = std::thread([this, generation = generation_] { run(generation); });
    }

    void remove(void* at) {
        std::thread stopped;
        {
            const std::lock_guard lock(mutex_);
            live_.erase(reinterpret_cast<std::uintptr_t>(at));
            if (live_.empty() && releaser_.joinable()) {
                ++generation_;
                stopped = std::move(releaser_);
                wake_.notify_all();
            }
        }
        if (stopped.joinable()) stopped.join();
    }

    void release_all() {
        const std::lock_guard lock(mutex_);
        release_locked();
    }

    void release(std::uintptr_t first, std::uintptr_t last) {
        const std::uintptr_t page = page_size();
        const std::lock_guard lock(mutex_);
        auto after = live_.upper_bound(first);
        if (after == live_.begin()) return;
        const auto& [at, bytes] = *std::prev(after);
        // Whole pages only: a page shared with samples still to be read stays.
        const std::uintptr_t from = (std::max(first, at) + page - 1) / page * page;
        const std::uintptr_t to = std::min(last, at + bytes) / page * page;
        if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }

private:
    void release_locked() {
        for (const auto& [at, bytes] : live_) ::madvise(reinterpret_cast<void*>(at), bytes, MADV_DONTNEED);
    }

    // Releases every period until a newer generation is started or the mappings are gone.
    void run(std::uint64_t generation) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (wake_.wait_for(lock, release_period, [&] { return generation_ != generation; })) return;
            release_locked();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::uintptr_t, std::size_t> live_;
    std::thread releaser_;
    std::uint64_t generation_ = 0;
};

}  // namespace

void add(void* at, std::size_t bytes) { Registry::instance().add(at, bytes); }

void remove(void* at) { Registry::instance().remove(at); }

void release_all() { Registry::instance().release_all(); }

void release(std::span<const float> range) {
    if (range.empty()) return;
    const auto first = reinterpret_cast<std::uintptr_t>(range.data());
    Registry::instance().release(first, first + range.size_bytes());
}

void release(std::span<const float> samples, std::size_t first, std::size_t last) {
    last = std::min(last, samples.size());
    if (first < last) release(samples.subspan(first, last - first));
}

namespace {

// The run of items the calling thread works on in a pass: the items of `samples` up to `item`,
// done with [from, to) since the last drop.
struct Run {
    const float* data = nullptr;
    std::size_t size = 0;
    std::size_t item = 0;
    std::size_t from = 0;
    std::size_t to = 0;
};

thread_local Run run;

// The first sample of the page that `samples[position]` falls in: a drop keeps that page.
std::size_t page_start(std::span<const float> samples, std::size_t position) {
    const std::uintptr_t into_page = reinterpret_cast<std::uintptr_t>(samples.data() + position) % page_size();
    return position - std::min<std::size_t>(position, into_page / sizeof(float));
}

}  // namespace

void release_behind_item(std::span<const float> samples, std::size_t item, std::size_t first, std::size_t last) {
    first = std::min(first, samples.size());
    last = std::clamp(last, first, samples.size());
    const bool same_pass = run.data == samples.data() && run.size == samples.size();
    if (same_pass && item == run.item + 1 && first >= run.from) {
        run.to = std::max(run.to, last);
    } else {
        // The thread's last run of this pass is done with: its rest goes now.
        if (same_pass) release(samples, run.from, run.to);
        run = {samples.data(), samples.size(), item, first, last};
    }
    run.item = item;
    if (run.to - run.from < run_step) return;
    release(samples, run.from, run.to);
    run.from = std::max(run.from, page_start(samples, run.to));
}

void release_behind_item(std::span<const float> samples, std::size_t item, std::size_t item_samples) {
    const std::size_t first = std::min(item, samples.size()) * item_samples;
    release_behind_item(samples, item, first, item_samples == 0 ? first : first + item_samples);
}

void ReleaseBehind::passed(std::size_t position) {
    position = std::min(position, samples_.size());
    if (position <= released_ || (position - released_ < step_ && position < samples_.size())) return;
    release(samples_, released_, position);
    // The page that `position` falls in was kept: the next drop starts at its first sample.
    released_ = std::max(released_, page_start(samples_, position));
}

}  // namespace zandrel_vocrest_math::mapped_pages
