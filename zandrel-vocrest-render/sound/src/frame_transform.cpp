/*
 * Cuts one windowed frame out of a signal, turns it into a half spectrum and turns that spectrum
 * back into samples. `forward` fills the time buffer and then the spectrum, and `inverse` writes
 * over the same time buffer, so the windowed input is gone once it has run.
 */
#include "frame_transform.h"

#include <algorithm>

#include "zandrel_vocrest_math/window.h"

namespace zandrel_vocrest_render::sound::detail {

FrameTransform::FrameTransform(std::size_t size)
    : window_(zandrel_vocrest_math::window::hann(size)), time_(size, 0.0f), spectrum_(size / 2 + 1) {
    if (size >= 2) fft_.emplace(size);
}

void FrameTransform::forward(std::span<const float> samples, std::int64_t start) {
    const auto n = static_cast<std::int64_t>(window_.size());
    const auto length = static_cast<std::int64_t>(samples.size());
    // The part of the frame that lies inside the signal: j in [from, to).
    const std::int64_t from = std::clamp<std::int64_t>(-start, 0, n);
    // With n = 8, start = -2 and 5 samples, `from` is 2 and `to` is 7, so j = 2 ... 6 reads
    // samples 0 ... 4. A frame wholly outside gets `to` equal to `from` and reads nothing.
    const std::int64_t to = std::clamp<std::int64_t>(length - start, from, n);
    std::fill(time_.begin(), time_.begin() + from, 0.0f);
    for (std::int64_t j = from; j < to; ++j)
        time_[static_cast<std::size_t>(j)] = samples[static_cast<std::size_t>(start + j)] * window_[static_cast<std::size_t>(j)];
    std::fill(time_.begin() + to, time_.end(), 0.0f);
    if (fft_) fft_->forward(time_, spectrum_);
    else if (!time_.empty()) spectrum_[0] = {time_[0], 0.0f};
}

std::span<const float> FrameTransform::inverse() {
    if (fft_) fft_->inverse(spectrum_, time_);
    else if (!time_.empty()) time_[0] = spectrum_[0].re;
    return time_;
}

}  // namespace zandrel_vocrest_render::sound::detail
