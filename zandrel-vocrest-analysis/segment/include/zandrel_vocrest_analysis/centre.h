// The pitch centre of a note: one value in cents by one of four statistics (a level-weighted
// raised-cosine mean, a tail-trimmed weighted median, the loudest stable run of a slide, or
// the peak of a smoothed pitch histogram).
#pragma once

#include <optional>
#include <span>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/note.h"

namespace zandrel_vocrest_analysis::centre {

/// Settings of the histogram-peak statistic.
struct HistogramPeakConfig {
    double curve_cutoff_hz = 3.0;
    double kernel_cents = 16.0;
    double level_exponent = 0.5;
    double slope_full_cents_per_second = 0.0;
    double slope_zero_cents_per_second = 300.0;
    double moving_weight = 1.0;
    double periodicity_floor = 0.3;
    double end_emphasis = 0.0;

    friend bool operator==(const HistogramPeakConfig&, const HistogramPeakConfig&) = default;
};

}  // namespace zandrel_vocrest_analysis::centre

namespace zandrel_vocrest_analysis::segment {

/// Which statistic gives a note's centre.
enum class CentreStatistic : unsigned char { raised_cosine_mean, tail_hann_median, slide_aware, histogram_peak };

/// Settings of the pitch centre. These are the record's own defaults; the segmentation
/// settings hold a copy whose statistic is `tail_hann_median`.
struct CentreConfig {
    double middle_share = 0.6;
    double loudness_exponent = 1.0;
    CentreStatistic statistic = CentreStatistic::raised_cosine_mean;
    double tail_db = 10.0;
    double tail_share = 0.3;
    double slide_extent_cents = 150.0;
    centre::HistogramPeakConfig histogram;

    friend bool operator==(const CentreConfig&, const CentreConfig&) = default;
};

/// The windowed centre of a run of frames (`raised_cosine_mean`, or `tail_hann_median` when
/// configured), for callers without an anatomy. NaN only when no frame has a pitch.
float weighted_centre(std::span<const float> cents, std::span<const float> levels, const CentreConfig& config);

}  // namespace zandrel_vocrest_analysis::segment

namespace zandrel_vocrest_analysis::centre {

using segment::CentreConfig;

/// The frames of one note that the centre reads; borrowed slices. `periodicity` is empty when
/// the note runs past the end of the periodicity array.
struct NoteFrames {
    std::span<const float> cents;
    std::span<const float> levels;
    std::span<const float> periodicity;
    double hop_seconds = 0.0025;
};

/// The centre in cents by `config.statistic`; NaN only when no frame has a pitch.
float centre_of_note(const NoteFrames& frames, const zandrel_vocrest_model::Anatomy& anatomy,
                     const CentreConfig& config);

/// The histogram-peak centre; none when no frame qualifies.
std::optional<float> histogram_peak(const NoteFrames& frames, const HistogramPeakConfig& config);

}  // namespace zandrel_vocrest_analysis::centre

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_analysis::segment::CentreStatistic> {
    static constexpr std::string_view name = "CentreStatistic";
    static constexpr std::array names{"raised_cosine_mean", "tail_hann_median", "slide_aware", "histogram_peak"};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::centre::HistogramPeakConfig> {
    using T = zandrel_vocrest_analysis::centre::HistogramPeakConfig;
    static constexpr std::string_view name = "HistogramPeakConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("curve_cutoff_hz", &T::curve_cutoff_hz), field("kernel_cents", &T::kernel_cents),
        field("level_exponent", &T::level_exponent),
        field("slope_full_cents_per_second", &T::slope_full_cents_per_second),
        field("slope_zero_cents_per_second", &T::slope_zero_cents_per_second),
        field("moving_weight", &T::moving_weight), field("periodicity_floor", &T::periodicity_floor),
        field("end_emphasis", &T::end_emphasis));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::segment::CentreConfig> {
    using T = zandrel_vocrest_analysis::segment::CentreConfig;
    static constexpr std::string_view name = "CentreConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("middle_share", &T::middle_share), field("loudness_exponent", &T::loudness_exponent),
        field("statistic", &T::statistic), field("tail_db", &T::tail_db), field("tail_share", &T::tail_share),
        field("slide_extent_cents", &T::slide_extent_cents), field("histogram", &T::histogram));
};
