/*
 * Mixes the published renders of a document's regions into a host's audio block and counts what
 * happened for the trace lines. process clears the outputs, reads the region list from e.rendered
 * and adds the stretch of each region that overlaps the block, by index when the rates match and
 * by linear interpolation when they differ. set_host_rate stores a new rate and asks the live
 * controller to publish and render again. The counters are relaxed atomics, so a trace line can
 * mix values from neighbouring blocks.
 */
#include <bit>
#include <charconv>
#include <iterator>
#include <cmath>
#include <cstdio>

#include "zandrel_vocrest_ara/controller.h"
#include "zandrel_vocrest_ara/extension.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_ara::render {

namespace {

namespace numeric = zandrel_vocrest_math::numeric;

// Shared by all instances, beside the counters each Extension keeps. The three block counts only
// grow and out_peak keeps its maximum; the others hold what the last playing block stored.
struct Stats {
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::uint64_t> playing_blocks{0};
    std::atomic<std::uint64_t> regions{0};
    std::atomic<std::uint64_t> region_audio_samples{0};
    std::atomic<std::int64_t> last_pos{0};
    std::atomic<std::uint64_t> written_blocks{0};
    std::atomic<std::uint64_t> host_rate{0};
    std::atomic<std::uint64_t> out_channels{0};
    std::atomic<std::uint64_t> out_peak{0};   // a float's bits
};

Stats stats;

std::string hex(const void* address) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

std::string shortest(float value) {
    char text[32];
    const auto end = std::to_chars(std::begin(text), std::end(text), value).ptr;
    return std::string(text, end);
}

}  // namespace

void process(Extension& e, std::span<float* const> outputs, std::size_t frames, std::int64_t position, bool playing,
             double host_rate) noexcept {
    // Cleared before the playing check, so a stopped host gets silence and the regions below can
    // simply add.
    for (float* channel : outputs)
        if (channel != nullptr) std::fill(channel, channel + frames, 0.0f);
    stats.blocks.fetch_add(1, std::memory_order_relaxed);
    e.blocks.fetch_add(1, std::memory_order_relaxed);
    if (!playing) return;
    stats.playing_blocks.fetch_add(1, std::memory_order_relaxed);
    e.playing_blocks.fetch_add(1, std::memory_order_relaxed);
    stats.out_channels.store(outputs.size(), std::memory_order_relaxed);
    const auto read = e.rendered.read();
    const ExtRender& value = *read;
    stats.regions.store(value.regions.size(), std::memory_order_relaxed);
    stats.region_audio_samples.store(
        !value.regions.empty() && value.regions[0].samples && !value.regions[0].samples->empty()
            ? value.regions[0].samples->front().size()
            : 0,
        std::memory_order_relaxed);
    stats.host_rate.store(numeric::saturating_cast<std::uint64_t>(std::trunc(std::isnan(host_rate) ? 0.0 : host_rate)),
                          std::memory_order_relaxed);
    stats.last_pos.store(position, std::memory_order_relaxed);
    const std::int64_t block_end = numeric::saturating_int_cast<std::int64_t>(position + static_cast<std::int64_t>(frames));
    for (const RegionRender& region : value.regions) {
        const std::int64_t first = numeric::round_to<std::int64_t>(region.start * host_rate);
        // Rounding the end time itself, not adding a rounded length to first, lets a region that
        // starts at that time follow without gap or overlap.
        const std::int64_t end = numeric::round_to<std::int64_t>((region.start + region.duration) * host_rate);
        const std::int64_t lo = std::max(first, position);
        const std::int64_t hi = std::min(end, block_end);
        // At 48000 Hz a region from 2 s to 3.5 s covers samples 96000 to 168000; a block of 256 at
        // 97000 gives lo 97000 and hi 97256, so k runs from 1000 and j from 0.
        if (lo >= hi) continue;
        // Counts overlapping regions, so two in one block add 2, and one without samples still
        // counts.
        stats.written_blocks.fetch_add(1, std::memory_order_relaxed);
        e.written_blocks.fetch_add(1, std::memory_order_relaxed);
        if (!region.samples || region.samples->empty()) continue;
        const Channels& channels = *region.samples;
        const bool same_rate = region.rate == host_rate;
        const std::int64_t offset = numeric::round_to<std::int64_t>(region.rate * region.source_start);
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            float* out = outputs[i];
            if (out == nullptr) continue;
            // Outputs past the region's last channel repeat it, so mono audio fills both sides of
            // a stereo pair. The empty check above keeps size() - 1 from wrapping.
            const auto& in = channels[std::min(i, channels.size() - 1)];
            const auto length = static_cast<std::int64_t>(in.size());
            for (std::int64_t p = lo; p < hi; ++p) {
                const std::int64_t k = p - first;
                const std::size_t j = static_cast<std::size_t>(p - position);
                if (same_rate) {
                    const std::int64_t index = offset + k;
                    // A region can reach outside its audio; those positions add nothing.
                    if (index >= 0 && index < length) out[j] += in[static_cast<std::size_t>(index)];
                } else {
                    // With k 2, a 48000 Hz host, a 44100 Hz region and source_start 0, x is
                    // 1.8375: sample 1 plus 0.8375 of the step to sample 2.
                    const double x = (static_cast<double>(k) / host_rate + region.source_start) * region.rate;
                    // Written as a negation so that NaN is skipped too, before it reaches
                    // floor_to.
                    if (!(x >= 0.0)) continue;
                    const std::int64_t n = numeric::floor_to<std::int64_t>(x);
                    if (n >= length) continue;
                    const float a = in[static_cast<std::size_t>(n)];
                    const float b = n + 1 < length ? in[static_cast<std::size_t>(n + 1)] : a;
                    out[j] += a + static_cast<float>(x - static_cast<double>(n)) * (b - a);
                }
            }
        }
    }
    float peak = 0.0f;
    for (float* channel : outputs) {
        if (channel == nullptr) continue;
        for (std::size_t j = 0; j < frames; ++j) {
            const float v = std::fabs(channel[j]);
            if (v > peak) peak = v;
        }
    }
    // Bit patterns of non-negative floats sort like their values, so the maximum can be kept with
    // integer compares. A NaN sample never becomes the peak, as v > peak is false for it.
    const std::uint64_t bits = std::bit_cast<std::uint32_t>(peak);
    std::uint64_t present = stats.out_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads present, so the loop ends once this peak is stored or another
    // thread has stored one at least as high.
    while (bits > present && !stats.out_peak.compare_exchange_weak(present, bits, std::memory_order_relaxed)) {
    }
}

void set_host_rate(Extension* e, double rate) noexcept {
    guarded([&] {
        if (e == nullptr) return;
        const double before = e->host_rate.exchange(rate);
        // Compared as bits so that a repeated NaN counts as unchanged, which == would not; an
        // unchanged rate asks for no new render.
        if (std::bit_cast<std::uint64_t>(before) == std::bit_cast<std::uint64_t>(rate)) return;
        with_live(e->serial, [&](DocumentController* c) {
            if (c == nullptr) return;
            publish(*c, false);
            request_render(*c);
        });
    });
}

void trace_process_stats(std::string_view where) noexcept {
    guarded([&] {
        trace("process_stats at " + std::string(where) + ": blocks=" + std::to_string(stats.blocks.load()) +
              " playing_blocks=" + std::to_string(stats.playing_blocks.load()) +
              " regions=" + std::to_string(stats.regions.load()) +
              " region_audio_samples=" + std::to_string(stats.region_audio_samples.load()) +
              " last_pos=" + std::to_string(stats.last_pos.load()) +
              " written_blocks=" + std::to_string(stats.written_blocks.load()) +
              " host_rate=" + std::to_string(stats.host_rate.load()) +
              " out_channels=" + std::to_string(stats.out_channels.load()) +
              " out_peak=" + shortest(std::bit_cast<float>(static_cast<std::uint32_t>(stats.out_peak.load()))));
    });
}

void trace_instance_stats(Extension& e, std::string_view where) noexcept {
    guarded([&] {
        std::size_t regions = 0;
        {
            // The lock covers only the count and is released before trace opens and writes its
            // file.
            std::lock_guard lock(e.playback_lock);
            regions = e.playback_regions.size();
        }
        trace("instance " + hex(&e) + " roles=" + std::to_string(e.roles) + " at " + std::string(where) +
              ": blocks=" + std::to_string(e.blocks.load()) + " playing_blocks=" + std::to_string(e.playing_blocks.load()) +
              " written_blocks=" + std::to_string(e.written_blocks.load()) +
              " playback_regions=" + std::to_string(regions));
    });
}

void trace_unbound(const void* instance, std::string_view where) noexcept {
    guarded([&] { trace("plugin " + hex(instance) + " without ARA at " + std::string(where)); });
}

}  // namespace zandrel_vocrest_ara::render
