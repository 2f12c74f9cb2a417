/*
 * Plays short sine tones on request, either one after another or together as a chord. A request
 * fills the shared atomics and then raises a counter. next_sample compares that counter on each
 * call, so a new request restarts playback at once, and a request without frequencies silences it.
 */
#include "zandrel_vocrest_engine/preview_voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_engine {

namespace numeric = zandrel_vocrest_math::numeric;

void PreviewShared::store(std::span<const double> values, bool chord) {
    const std::size_t n = std::min(values.size(), preview_tones);
    for (std::size_t i = 0; i < n; ++i) frequencies[i].store(static_cast<float>(values[i]), std::memory_order_relaxed);
    count.store(n, std::memory_order_relaxed);
    together.store(chord, std::memory_order_relaxed);
    // Raised last with release order, pairing with the acquire load in next_sample, so a voice
    // that sees the new count also sees the values stored before it.
    requests.fetch_add(1, std::memory_order_release);
}

void PreviewShared::request(std::span<const double> values) { store(values, false); }
void PreviewShared::request_together(std::span<const double> values) { store(values, true); }

float PreviewVoice::next_sample(const PreviewShared& shared, float sample_rate) {
    const std::uint64_t requests = shared.requests.load(std::memory_order_acquire);
    if (requests != seen_requests_) {
        seen_requests_ = requests;
        count_ = std::min<std::uint64_t>(shared.count.load(std::memory_order_relaxed), preview_tones);
        together_ = shared.together.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < count_; ++i) frequencies_[i] = shared.frequencies[i].load(std::memory_order_relaxed);
        phases_.fill(0.0);
        index_ = 0;
        elapsed_ = 0;
        phase_ = 0.0;
        playing_ = count_ > 0;
        if (count_ == 0) return 0.0f;
    }
    if (!playing_) return 0.0f;

    const double rate = sample_rate;
    const std::uint32_t ramp = std::max<std::uint32_t>(numeric::saturating_cast<std::uint32_t>(shared.fade_ms * 0.001f * sample_rate), 1);
    const float length_ms = together_ ? shared.chord_ms : shared.note_ms;
    const std::uint32_t length = numeric::saturating_cast<std::uint32_t>(length_ms * 0.001f * sample_rate);
    // The comparison keeps the unsigned subtraction from wrapping if a changed sample rate makes
    // the tone shorter than what has already played.
    const std::uint32_t left = length > elapsed_ ? length - elapsed_ : 0;
    // Rises from 0 over `ramp` samples and falls the same way at the end: with a ramp of 480,
    // sample 48 has 48/480 = 0.1 of full level.
    const double envelope = std::min(static_cast<double>(std::min(elapsed_, left)) / ramp, 1.0);
    const double two_pi = 2.0 * std::numbers::pi;

    double sample = 0.0;
    if (!together_) {
        const double frequency = frequencies_[index_];
        sample = std::sin(phase_) * shared.level * envelope;
        phase_ += two_pi * frequency / rate;
        if (++elapsed_ >= length) {
            ++index_;
            elapsed_ = 0;
            // The next tone starts at phase 0 under an envelope of 0, so the change of frequency
            // makes no jump.
            phase_ = 0.0;
            playing_ = index_ < count_;
        }
    } else {
        for (std::size_t i = 0; i < count_; ++i) {
            // Dividing by the number of tones keeps the sum within `level`.
            sample += std::sin(phases_[i]) * envelope * shared.level / static_cast<double>(count_);
            phases_[i] += two_pi * frequencies_[i] / rate;
        }
        ++elapsed_;
        playing_ = elapsed_ < length;
    }
    return static_cast<float>(sample);
}

}  // namespace zandrel_vocrest_engine
