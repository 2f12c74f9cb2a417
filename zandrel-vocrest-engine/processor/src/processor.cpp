/*
 * Turns one host block into output in a fixed order: the input goes to the recorder, the transport
 * is stored for other threads, the input is copied to the outputs, the render overwrites its
 * ranges, the voices are mixed in and the result is metered. A block that crosses the cycle end is
 * handled as two segments, each with its own host position, for both recording and rendering.
 * Inputs and outputs may share buffers, so the recorder has to read before anything is written.
 * State shared with other threads goes through `AudioShared`.
 */
#include "zandrel_vocrest_engine/processor.h"

#include <algorithm>
#include <array>
#include <thread>

#include "zandrel_vocrest_engine/audio_thread.h"
#include "zandrel_vocrest_engine/voice_mix.h"
#include "zandrel_vocrest_math/denormal.h"

namespace zandrel_vocrest_engine {

using zandrel_vocrest_model::add_positions;

// Both the revision and the sample rate have to match. `snapshot` takes the cell's lock, which
// counts as a breach inside a callback, so on the audio thread this belongs under `AllowBlocking`.
bool AudioShared::render_current() const {
    const auto current = rendered.snapshot();
    return current->revision == revision.load(std::memory_order_acquire) &&
           current->rate == host_rate.load(std::memory_order_acquire);
}

Processor::Processor(std::shared_ptr<AudioShared> shared) : shared_(std::move(shared)), monitor_(monitor_capacity) {
    auto [recorder, worker] = transfer::recorder(take_slots, block_slots);
    recorder_ = std::move(recorder);
    recorder_worker_.emplace(std::move(worker));
}

std::optional<transfer::RecorderWorker> Processor::take_recorder_worker() {
    // Moving out of an optional leaves it engaged with a moved-from worker; the reset is what
    // makes a second call return none.
    auto worker = std::move(recorder_worker_);
    recorder_worker_.reset();
    return worker;
}

void Processor::wait_for_render() {
    // The one place of the callback that may block: the host renders offline and waits for
    // us, so a stale render would end up in its export.
    audio_thread::AllowBlocking allowed;
    const auto begun = std::chrono::steady_clock::now();
    // The check comes before the first sleep, so a current render costs no pause. When the limit
    // runs out, the block goes on with whatever render is published.
    while (!shared_->render_current()) {
        if (std::chrono::steady_clock::now() - begun >= offline_wait_limit) return;
        std::this_thread::sleep_for(offline_poll);
    }
}

void Processor::play_render(std::span<const std::span<float>> outputs, std::size_t first, std::size_t length,
                            std::int64_t position) {
    // The hold keeps this render alive until the function returns, even if a newer one is
    // published meanwhile. Each segment of a split block takes its own hold, so the two may play
    // different renders.
    const auto render = shared_->rendered.read();
    const std::int64_t segment_end = add_positions(position, static_cast<std::int64_t>(length));
    std::uint64_t replaced = 0;
    for (const RenderedSource& source : render->sources) {
        if (source.channels.empty()) continue;
        for (const auto& range : source.ranges) {
            // Ranges count in source samples and `offset` moves them to host positions. With range
            // [0, 50), offset 100 and 64 samples from position 80, `lo` is 100 and `hi` is 144: 44
            // samples, read from render index 0 and written from block index 20.
            const std::int64_t lo = std::max(add_positions(range.start, source.offset), position);
            const std::int64_t hi = std::min(add_positions(range.end, source.offset), segment_end);
            if (lo >= hi) continue;
            const std::size_t count = static_cast<std::size_t>(hi - lo);
            const std::int64_t from = lo - source.offset;
            const std::size_t to = first + static_cast<std::size_t>(lo - position);
            for (std::size_t k = 0; k < outputs.size(); ++k) {
                // Outputs beyond the source's channels repeat its last one, so a mono source
                // reaches them all. The check for empty channels above keeps `size() - 1` from
                // wrapping.
                const auto& channel = source.channels[std::min(k, source.channels.size() - 1)];
                const std::int64_t held = static_cast<std::int64_t>(channel.size());
                if (from >= held || from + static_cast<std::int64_t>(count) <= 0) continue;
                // A channel may hold less than its range promises. With 200 samples held, `from`
                // 180 and `count` 44, 20 are copied and the other 24 output samples keep the
                // input. `begin - from` shifts the target when `from` is negative.
                const std::int64_t begin = std::max<std::int64_t>(from, 0);
                const std::int64_t end = std::min<std::int64_t>(from + static_cast<std::int64_t>(count), held);
                std::copy(channel.begin() + begin, channel.begin() + end,
                          outputs[k].begin() + static_cast<std::ptrdiff_t>(to + static_cast<std::size_t>(begin - from)));
            }
            // Counted once per range, however many outputs were written.
            replaced += count;
        }
    }
    if (replaced != 0) shared_->rendered_samples.fetch_add(replaced, std::memory_order_relaxed);
}

void Processor::process(std::span<const std::span<const float>> inputs, std::span<const std::span<float>> outputs,
                        const HostTransport& transport) noexcept {
    try {
        audio_thread::CallbackScope callback;
        const zandrel_vocrest_math::denormal::DenormalGuard denormals;
        AudioShared& shared = *shared_;

        shared.blocks.fetch_add(1, std::memory_order_relaxed);
        const bool armed = shared.transfer_armed.load(std::memory_order_relaxed);
        const bool active = transport.playing || transport.offline;
        if (active) shared.playing_blocks.fetch_add(1, std::memory_order_relaxed);

        // The wait comes ahead of all other work on the block, so `play_render` then reads the
        // render that was waited for.
        if (transport.offline && !armed) wait_for_render();

        const std::size_t n = outputs.empty() ? 0 : outputs[0].size();
        const std::int64_t position = transport.position;
        // The cycle end must lie strictly inside the block, which puts `n1` between 1 and n - 1.
        // From position 180 with cycle [100, 200) and 64 samples, `n1` is 20 and the other 44 play
        // from 100. A block that ends exactly at the cycle end stays whole.
        const bool split = active && transport.cycle && transport.cycle_start < transport.cycle_end &&
                           position < transport.cycle_end &&
                           transport.cycle_end < add_positions(position, static_cast<std::int64_t>(n));
        const std::size_t n1 = split ? static_cast<std::size_t>(transport.cycle_end - position) : n;

        if (!inputs.empty()) {
            std::array<std::span<const float>, transfer::max_channels> channels;
            const std::size_t count = std::min(inputs.size(), transfer::max_channels);
            for (std::size_t c = 0; c < count; ++c) channels[c] = inputs[c].first(std::min(inputs[c].size(), n1));
            // Has to precede the output writes, as the render would otherwise end up in the take
            // when buffers are shared. It also comes before the `recording()` test that decides
            // whether the render is heard.
            recorder_.process(std::span(channels.data(), count), position, armed, active);
            if (split) {
                for (std::size_t c = 0; c < count; ++c) {
                    const std::size_t end = std::min(inputs[c].size(), n);
                    // An input shorter than the first segment yields an empty span: with 10
                    // samples and `n1` 20, both ends become 10.
                    const std::size_t begin = std::min(n1, end);
                    channels[c] = inputs[c].subspan(begin, end - begin);
                }
                recorder_.process(std::span(channels.data(), count), transport.cycle_start, armed, active);
            }
        }

        // Stores where the next block is expected to start, also while the host is stopped.
        shared.host_position.store(split ? add_positions(transport.cycle_start, static_cast<std::int64_t>(n - n1))
                                         : add_positions(position, static_cast<std::int64_t>(n)),
                                   std::memory_order_relaxed);
        shared.host_playing.store(active, std::memory_order_relaxed);
        shared.host_tempo.store(transport.tempo, std::memory_order_relaxed);
        // -1 in both fields stands for no cycle.
        shared.host_cycle_start.store(transport.cycle ? transport.cycle_start : -1, std::memory_order_relaxed);
        shared.host_cycle_end.store(transport.cycle ? transport.cycle_end : -1, std::memory_order_relaxed);

        for (std::size_t k = 0; k < outputs.size(); ++k) {
            const std::span<float> out = outputs[k];
            std::size_t copied = 0;
            if (k < inputs.size()) {
                copied = std::min(inputs[k].size(), out.size());
                // With a shared buffer the samples are already in place; `copied` still counts
                // them, so the fill below clears just the part that has no input.
                if (inputs[k].data() != out.data()) std::copy_n(inputs[k].begin(), copied, out.begin());
            }
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(copied), out.end(), 0.0f);
        }

        // Follows the pass-through because it overwrites it, and precedes the voices because it
        // would erase them.
        if (active && !recorder_.recording()) {
            if (n1 > 0) play_render(outputs, 0, n1, position);
            if (split && n > n1) play_render(outputs, n1, n - n1, transport.cycle_start);
        }

        const float rate = static_cast<float>(shared.host_rate.load(std::memory_order_relaxed));
        mix_voices(monitor_, shared.monitor, preview_, shared.preview, rate, n, outputs.size(),
                   [&outputs](std::size_t i, std::size_t k) -> float& { return outputs[k][i]; });
        if (outputs.empty()) return;
        std::array<std::span<const float>, 2> metered;
        const std::size_t meter_count = std::min<std::size_t>(outputs.size(), 2);
        // Later outputs may be longer than the first, so both are cut to the block length.
        for (std::size_t k = 0; k < meter_count; ++k) metered[k] = outputs[k].first(n);
        shared.peaks.record_planar(std::span<const std::span<const float>>(metered.data(), meter_count));
    } catch (...) {
        // Nothing may reach the host's audio thread; the block keeps what it holds.
    }
}

}  // namespace zandrel_vocrest_engine
