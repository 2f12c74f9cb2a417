/*
 * Holds the highest magnitude seen on each of two sides in a pair of atomics. Planar and
 * interleaved input are both boiled down to one peak per side before record touches the atomics,
 * so the shared state is written at most once per side and block. Recording can only raise a
 * value; take hands both out and starts them again from zero.
 */
#include "zandrel_vocrest_engine/peak_meter.h"

#include <cmath>

namespace zandrel_vocrest_engine {

namespace {

void raise(std::atomic<float>& meter, float peak) noexcept {
    if (!(peak == peak)) return;
    float stored = meter.load(std::memory_order_relaxed);
    // A failed exchange reloads stored, so the loop also ends when another thread has meanwhile
    // stored an equal or higher peak.
    while (stored < peak && !meter.compare_exchange_weak(stored, peak, std::memory_order_relaxed)) {
    }
}

template <typename Channel>
void planar(PeakMeter& meter, std::span<const Channel> channels) noexcept {
    if (channels.empty()) return;
    const float left = PeakMeter::peak_of(channels[0]);
    meter.record(0, left);
    // With one channel the right side gets the held left value, not this block's peak: 0.7 held
    // and 0.3 in the block gives 0.7.
    meter.record(1, channels.size() > 1 ? PeakMeter::peak_of(channels[1]) : meter.left());
}

}  // namespace

float PeakMeter::peak_of(std::span<const float> samples) noexcept {
    float peak = 0.0f;
    for (float sample : samples) {
        const float magnitude = std::fabs(sample);
        if (magnitude > peak) peak = magnitude;   // false for NaN
    }
    return peak;
}

void PeakMeter::record(std::size_t channel, float peak) noexcept { raise(channel != 0 ? right_ : left_, peak); }

void PeakMeter::record_planar(std::span<const std::span<float>> channels) noexcept { planar(*this, channels); }
void PeakMeter::record_planar(std::span<const std::span<const float>> channels) noexcept { planar(*this, channels); }

void PeakMeter::record_interleaved(std::span<const float> samples, std::size_t channels) noexcept {
    if (channels == 0) channels = 1;
    float left = 0.0f;
    float right = 0.0f;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float magnitude = std::fabs(samples[i]);
        // Channels past the second count towards the right side: with 3 channels, samples 1 and 2
        // of each frame do.
        float& side = i % channels == 0 ? left : right;
        if (magnitude > side) side = magnitude;
    }
    if (channels < 2) right = left;
    record(0, left);
    record(1, right);
}

std::pair<float, float> PeakMeter::take() noexcept {
    // Each exchange reads and clears in one step, so no peak is lost between the two.
    return {left_.exchange(0.0f, std::memory_order_relaxed), right_.exchange(0.0f, std::memory_order_relaxed)};
}

}  // namespace zandrel_vocrest_engine
