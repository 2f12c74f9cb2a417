// Output peak meters: the largest absolute sample of each side since the reader last took
// them, raised on the audio thread by atomic maximum and swapped to 0 by the reader.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <utility>

namespace zandrel_vocrest_engine {

class PeakMeter {
public:
    /// Atomic maximum of `peak` into the right value when `channel` is not 0, else the left.
    /// NaN never becomes the peak.
    void record(std::size_t channel, float peak) noexcept;
    /// Left from the first channel, right from the second, or with one channel from the left
    /// meter's stored value. Nothing for no channel.
    void record_planar(std::span<const std::span<float>> channels) noexcept;
    void record_planar(std::span<const std::span<const float>> channels) noexcept;
    /// Frames of `channels` samples (at least 1): left from the first sample of each frame,
    /// right from the others; with fewer than two channels right equals left.
    void record_interleaved(std::span<const float> samples, std::size_t channels) noexcept;

    float left() const noexcept { return left_.load(std::memory_order_relaxed); }
    float right() const noexcept { return right_.load(std::memory_order_relaxed); }
    /// Both values, each swapped to 0.
    std::pair<float, float> take() noexcept;

    /// The largest absolute sample, NaN skipped (0 for none).
    static float peak_of(std::span<const float> samples) noexcept;

private:
    std::atomic<float> left_{0.0f};
    std::atomic<float> right_{0.0f};
};

}  // namespace zandrel_vocrest_engine
