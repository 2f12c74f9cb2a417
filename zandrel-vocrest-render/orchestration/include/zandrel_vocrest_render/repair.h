// The repairs around the engines: their settings, and level matching of re-rendered notes
// to the level of the recording.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_render::repair {

/// Switches and tunables of level matching, F0 repair and period folding; all three are off
/// by default. Durations in seconds become analysis frames (sample rate / hop) or samples
/// where used. Plain data; the `repair` member of `RenderConfig`.
struct RepairConfig {
    bool level_match = false;
    double level_match_db = 0.2;
    double level_match_max_db = 6.0;
    double level_match_ramp_seconds = 0.02;
    bool f0_repair = false;
    float f0_fold_cents = 300.0f;
    float f0_ratio_tolerance_cents = 100.0f;
    float f0_median_window_seconds = 0.1f;
    float f0_unfit_run_seconds = 0.03f;
    float f0_gap_seconds = 0.015f;
    float f0_gap_agree_cents = 100.0f;
    float f0_long_run_seconds = 0.5f;
    float f0_smooth_seconds = 0.0f;
    bool f0_period_fold = false;
    std::uint64_t f0_period_fold_max_multiple = 4;
    double f0_period_fold_min_gain = 0.05;
    double f0_period_fold_tie = 0.02;
    float f0_period_fold_min_run_seconds = 0.03f;
    double f0_period_fold_max_period_seconds = 0.025;

    friend bool operator==(const RepairConfig&, const RepairConfig&) = default;
};

/// Brings every active note whose pitch, formant or timing was edited (and whose level was
/// not) back to the RMS level of the recording when the difference lies between the two
/// limits, easing in and out over the ramp. Changes `output` in place; allocates nothing.
void match_levels(zandrel_vocrest_model::AudioBuffer& output, const zandrel_vocrest_model::AudioBuffer& source,
                  std::span<const zandrel_vocrest_model::Note> notes, const TimeMap& time_map,
                  const RepairConfig& config);

/// Whether `match_levels` measures and may change `note`: an active note whose pitch, formant
/// or timing was edited and whose level was not.
bool level_matched(const zandrel_vocrest_model::Note& note);

/// `match_levels` for the notes that `include` selects (by index), the others left alone.
/// `output` may be a window of the render whose first sample is output position `origin`:
/// a note is then measured and changed over the part of it inside the window.
void match_levels_of(zandrel_vocrest_model::AudioBuffer& output, const zandrel_vocrest_model::AudioBuffer& source,
                     std::span<const zandrel_vocrest_model::Note> notes, std::span<const std::uint8_t> include,
                     const TimeMap& time_map, const RepairConfig& config, std::int64_t origin = 0);

}  // namespace zandrel_vocrest_render::repair

// ---- JSON record ------------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::repair::RepairConfig> {
    using T = zandrel_vocrest_render::repair::RepairConfig;
    static constexpr std::string_view name = "RepairConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("level_match", &T::level_match), field("level_match_db", &T::level_match_db),
        field("level_match_max_db", &T::level_match_max_db),
        field("level_match_ramp_seconds", &T::level_match_ramp_seconds), field("f0_repair", &T::f0_repair),
        field("f0_fold_cents", &T::f0_fold_cents), field("f0_ratio_tolerance_cents", &T::f0_ratio_tolerance_cents),
        field("f0_median_window_seconds", &T::f0_median_window_seconds),
        field("f0_unfit_run_seconds", &T::f0_unfit_run_seconds), field("f0_gap_seconds", &T::f0_gap_seconds),
        field("f0_gap_agree_cents", &T::f0_gap_agree_cents), field("f0_long_run_seconds", &T::f0_long_run_seconds),
        field("f0_smooth_seconds", &T::f0_smooth_seconds), field("f0_period_fold", &T::f0_period_fold),
        field("f0_period_fold_max_multiple", &T::f0_period_fold_max_multiple).usize(),
        field("f0_period_fold_min_gain", &T::f0_period_fold_min_gain),
        field("f0_period_fold_tie", &T::f0_period_fold_tie),
        field("f0_period_fold_min_run_seconds", &T::f0_period_fold_min_run_seconds),
        field("f0_period_fold_max_period_seconds", &T::f0_period_fold_max_period_seconds));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_render::repair::RepairConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::repair::RepairConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::repair::RepairConfig>;
