// Onset and end placement: marks inside each note's span where the sung pitch really begins
// (at the start of voicing or inside a pitch step) and where it ends (at the end of voicing).
#pragma once

#include <span>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/note.h"

namespace zandrel_vocrest_analysis::onset_place {

/// Settings of onset and end placement (the `onsets` member of the segmentation settings).
struct OnsetConfig {
    bool place_onsets = true;
    bool place_ends = true;
    double window_seconds = 0.06;
    float voiced_share = 0.5f;
    double voiced_search_seconds = 0.2;
    double min_voiced_run_seconds = 0.02;
    double onset_after_voiced_seconds = 0.0;
    double step_min_cents = 50.0;
    double step_onset_share = 0.75;
    double step_search_seconds = 0.15;
    double step_start_share = 0.1;
    double end_after_voiced_seconds = 0.02;

    friend bool operator==(const OnsetConfig&, const OnsetConfig&) = default;
};

/// Sets the analysed `onset` and `offset` of every note with voiced frames, in place. The
/// frames' hop must be positive. Pure apart from the notes; any thread.
void place_onsets(std::span<zandrel_vocrest_model::Note> notes, const zandrel_vocrest_model::Frames& frames,
                  const OnsetConfig& config, double reference_hz);

}  // namespace zandrel_vocrest_analysis::onset_place

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::onset_place::OnsetConfig> {
    using T = zandrel_vocrest_analysis::onset_place::OnsetConfig;
    static constexpr std::string_view name = "OnsetConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("place_onsets", &T::place_onsets), field("place_ends", &T::place_ends),
        field("window_seconds", &T::window_seconds), field("voiced_share", &T::voiced_share),
        field("voiced_search_seconds", &T::voiced_search_seconds),
        field("min_voiced_run_seconds", &T::min_voiced_run_seconds),
        field("onset_after_voiced_seconds", &T::onset_after_voiced_seconds),
        field("step_min_cents", &T::step_min_cents), field("step_onset_share", &T::step_onset_share),
        field("step_search_seconds", &T::step_search_seconds), field("step_start_share", &T::step_start_share),
        field("end_after_voiced_seconds", &T::end_after_voiced_seconds));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::onset_place::OnsetConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::onset_place::OnsetConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::onset_place::OnsetConfig>;
