// JSON descriptions of the detection settings records (the pitch-tracking sections are in
// pitch_records.h): keys equal to the field names in
// declaration order, absent keys keep the defaults, unknown keys are refused (the chroma
// section skips them), and every record also reads from an array of its values.
#pragma once

#include <tuple>

#include "zandrel_vocrest_analysis/auto_config.h"
#include "zandrel_vocrest_analysis/detect_config.h"
#include "zandrel_vocrest_analysis/pitch_records.h"
#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_json {

// Ties the members of the settings structs to JSON keys through compile-time tuples of key and
// pointer to member. Records nest by member type: the `DetectConfig` entry `auto` leads to the
// `AutoConfig` record, `tracker` to the names here and `progress` to `ProgressShares`. Renaming a
// struct member breaks compilation until its pointer is updated, while the key text can stay,
// which keeps stored settings readable.
template <>
struct Enum<zandrel_vocrest_analysis::Tracker> {
    static constexpr std::string_view name = "Tracker";
    // Listed in the order of the enumerators, so index 1 is `swift_f0_prior`, the default; a new
    // tracker must take the same place in both lists.
    static constexpr std::array names{"yin_viterbi", "swift_f0_prior", "swift_f0_only",
                                      "speech_prior_only"};
};

template <>
struct Record<zandrel_vocrest_analysis::ProgressShares> {
    using T = zandrel_vocrest_analysis::ProgressShares;
    static constexpr std::string_view name = "ProgressShares";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    // The values are end positions, not widths: with the defaults, tracking runs from 0.07 to
    // 0.25, so its halfway point shows as 0.07 + 0.5 * 0.18 = 0.16.
    static constexpr auto fields = std::make_tuple(
        field("frames", &T::frames), field("track", &T::track), field("onsets", &T::onsets),
        field("notes", &T::notes), field("finish", &T::finish), field("potential", &T::potential));
};

template <>
struct Record<zandrel_vocrest_analysis::auto_choice::AutoConfig> {
    using T = zandrel_vocrest_analysis::auto_choice::AutoConfig;
    static constexpr std::string_view name = "AutoConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    // Order matters for the array form: `decay_db` is the eleventh value, and an entry inserted
    // before it would shift it and all later ones.
    static constexpr auto fields = std::make_tuple(
        field("min_tonal_share", &T::min_tonal_share),
        field("min_monophonic_evidence", &T::min_monophonic_evidence),
        field("harmonic_window_seconds", &T::harmonic_window_seconds),
        field("harmonic_frame_step", &T::harmonic_frame_step).usize(),
        field("harmonic_tolerance", &T::harmonic_tolerance),
        field("harmonic_band_hz", &T::harmonic_band_hz),
        field("harmonic_min_level", &T::harmonic_min_level),
        field("min_polyphonic_share", &T::min_polyphonic_share),
        field("min_sounding_notes", &T::min_sounding_notes).usize(),
        field("min_energy_share", &T::min_energy_share), field("decay_db", &T::decay_db),
        field("decay_lag_seconds", &T::decay_lag_seconds),
        field("min_decay_share", &T::min_decay_share), field("chroma", &T::chroma));
};

template <>
struct Record<zandrel_vocrest_analysis::DetectConfig> {
    using T = zandrel_vocrest_analysis::DetectConfig;
    static constexpr std::string_view name = "DetectConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    // The key `auto` differs from its member `auto_` because `auto` is a C++ keyword.
    // `defer_beats` has no entry yet takes part in `operator==`, so a config with it set does not
    // equal its copy read back from JSON.
    static constexpr auto fields = std::make_tuple(
        field("beats_beside_notes", &T::beats_beside_notes), field("frames", &T::frames),
        field("track", &T::track), field("segment", &T::segment), field("onset", &T::onset),
        field("tempo", &T::tempo), field("auto", &T::auto_), field("tracker", &T::tracker),
        field("neural", &T::neural), field("assign", &T::assign), field("naming", &T::naming),
        field("tuning", &T::tuning), field("rhythm", &T::rhythm),
        field("rhythm_for_melodic", &T::rhythm_for_melodic),
        field("tempo_on_import", &T::tempo_on_import), field("progress", &T::progress));
};

}  // namespace zandrel_vocrest_json
