// The windowed transform of one frame, shared by the measurement and the shaping pass: the
// periodic Hann window, the real FFT plan and the time and spectrum buffers, made once and
// reused for every frame. A size of 1 (a window under two samples) is its own transform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_math/fft.h"

namespace zandrel_vocrest_render::sound::detail {

using zandrel_vocrest_math::fft::Complex;

class FrameTransform {
public:
    /// `size` is a power of two.
    explicit FrameTransform(std::size_t size);

    std::size_t size() const { return window_.size(); }
    std::size_t bins() const { return spectrum_.size(); }
    std::span<const float> window() const { return window_; }
    std::span<Complex> spectrum() { return spectrum_; }
    std::span<const Complex> spectrum() const { return spectrum_; }

    /// The transform of samples[start + j] * window[j], j = 0 ... N-1, samples outside the
    /// list counting as 0, into `spectrum()`.
    void forward(std::span<const float> samples, std::int64_t start);
    /// The inverse transform of `spectrum()` (scaled by 1/N): N samples, valid until the next call.
    std::span<const float> inverse();

private:
    std::vector<float> window_;
    std::optional<zandrel_vocrest_math::fft::RealFft> fft_;
    std::vector<float> time_;
    std::vector<Complex> spectrum_;
};

/// The hop between frames for an FFT size: a quarter of it, at least one sample.
inline std::size_t hop_for(std::size_t fft_size) { return fft_size / 4 == 0 ? 1 : fft_size / 4; }

}  // namespace zandrel_vocrest_render::sound::detail
