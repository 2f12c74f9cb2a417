// Frame analysis: cuts a mono signal into equally spaced frames and computes, per frame,
// the pitch candidates of a YIN search (at the edges of voiced runs also those of a shorter,
// level-matched window centred on the frame) and a set of spectral features.
// Both passes run on the compute pool in blocks and report progress between blocks.
#pragma once

#include <tuple>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "zandrel_vocrest_analysis/progress.h"
#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/frames.h"

namespace zandrel_vocrest_analysis::frames {

/// Settings of the frame analysis (the `frames` section of the detection settings).
struct FrameConfig {
    double hop_seconds = 0.0025;
    double yin_window_seconds = 0.0213;
    double min_f0 = 55.0;
    double max_f0 = 1760.0;
    float candidate_threshold = 0.6f;
    std::uint64_t max_candidates = 6;
    float shortest_keep_dip = 0.1f;
    double spectral_window_seconds = 0.0213;
    double high_band_hz = 4000.0;
    std::pair<double, double> flux_band_hz{2000.0, 8000.0};
    double yin_centre_correction = 1.0;
    std::uint64_t mel_bands = 26;
    std::pair<double, double> mel_range_hz{100.0, 7600.0};
    std::uint64_t mfcc_count = 12;
    std::pair<double, double> formant_range_hz{250.0, 3500.0};
    double mel_floor = 0.00001;
    std::uint64_t progress_block_frames = 4096;
    float yin_progress_share = 0.6f;

    friend bool operator==(const FrameConfig&, const FrameConfig&) = default;
};

/// One YIN pitch candidate: the period in samples (fractional) and the normalised
/// difference at that period (lower is more periodic, 0 a perfect period).
struct Candidate {
    float lag = 0.0f;
    float score = 0.0f;

    friend bool operator==(const Candidate&, const Candidate&) = default;
};

/// Per-frame candidate lists stored in one array: frame i owns
/// candidates [offsets[i], offsets[i + 1]). Best candidate first in each frame.
class CandidateLists {
public:
    CandidateLists() = default;
    /// Builds the lists from one vector per frame (tests and small callers).
    static CandidateLists from(const std::vector<std::vector<Candidate>>& lists);

    std::size_t size() const { return offsets_.size() - 1; }
    bool empty() const { return size() == 0; }
    std::span<const Candidate> operator[](std::size_t frame) const {
        return {items_.data() + offsets_[frame], items_.data() + offsets_[frame + 1]};
    }
    /// Appends one frame's list.
    void push_frame(std::span<const Candidate> list);
    void reserve(std::size_t frames, std::size_t items);
    void clear();
    std::size_t total() const { return items_.size(); }

    friend bool operator==(const CandidateLists&, const CandidateLists&) = default;

private:
    std::vector<Candidate> items_;
    std::vector<std::uint32_t> offsets_{0};
};

/// The frame analysis result. Every per-frame list has the frame count.
struct RawFrames {
    CandidateLists candidates;
    std::vector<float> rms;
    std::vector<float> flatness;
    std::vector<float> high_share;
    std::vector<float> flux;
    std::vector<float> band_flux;
    std::vector<float> zero_crossings;
    zandrel_vocrest_model::FrameRows mfcc;
    std::vector<std::pair<float, float>> peaks;
    std::size_t hop = 1;
    std::size_t yin_window = 0;   // samples of the YIN window; 0 where not known (lists made by hand)

    std::size_t frame_count() const { return candidates.size(); }
};

/// Frame geometry derived from the settings and the rate (exposed for tests and callers
/// that need to place frames).
struct Geometry {
    std::size_t hop = 1;
    std::size_t frame_count = 1;
    std::size_t yin_window = 0;   // W
    std::size_t max_lag = 0;
    std::size_t min_lag = 2;
    std::size_t yin_fft_size = 1;
    std::size_t extra_positions = 0;
    std::size_t spectral_window = 0;  // Ws
    std::size_t spectral_size = 1;    // N
};

Geometry geometry(std::size_t sample_count, std::uint32_t sample_rate, const FrameConfig& config);

/// Analyses `samples` (mono). None when `progress` answered "stop".
std::optional<RawFrames> analyse_frames_with_progress(std::span<const float> samples,
                                                      std::uint32_t sample_rate,
                                                      const FrameConfig& config,
                                                      ProgressFn& progress);

/// The same with a progress that never cancels.
RawFrames analyse_frames(std::span<const float> samples, std::uint32_t sample_rate,
                         const FrameConfig& config);

}  // namespace zandrel_vocrest_analysis::frames

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::frames::FrameConfig> {
    using T = zandrel_vocrest_analysis::frames::FrameConfig;
    static constexpr std::string_view name = "FrameConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("hop_seconds", &T::hop_seconds), field("yin_window_seconds", &T::yin_window_seconds),
        field("min_f0", &T::min_f0), field("max_f0", &T::max_f0),
        field("candidate_threshold", &T::candidate_threshold),
        field("max_candidates", &T::max_candidates).usize(),
        field("shortest_keep_dip", &T::shortest_keep_dip),
        field("spectral_window_seconds", &T::spectral_window_seconds),
        field("high_band_hz", &T::high_band_hz), field("flux_band_hz", &T::flux_band_hz),
        field("yin_centre_correction", &T::yin_centre_correction),
        field("mel_bands", &T::mel_bands).usize(), field("mel_range_hz", &T::mel_range_hz),
        field("mfcc_count", &T::mfcc_count).usize(),
        field("formant_range_hz", &T::formant_range_hz), field("mel_floor", &T::mel_floor),
        field("progress_block_frames", &T::progress_block_frames).usize(),
        field("yin_progress_share", &T::yin_progress_share));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::frames::FrameConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::frames::FrameConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::frames::FrameConfig>;
