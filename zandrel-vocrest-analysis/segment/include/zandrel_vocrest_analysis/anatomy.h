// A note's anatomy: its way in before the pitch settles, the stable runs where the pitch
// holds, and its way out after the last stable run.
#pragma once

#include <span>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/note.h"

namespace zandrel_vocrest_analysis::anatomy {

using zandrel_vocrest_model::Anatomy;

/// Settings of the anatomy (the `anatomy` member of the segmentation settings).
struct AnatomyConfig {
    double slope_cutoff_hz = 2.0;
    double max_slope_cents_per_second = 100.0;
    double min_stable_seconds = 0.07;
    double max_way_in_seconds = 0.6;
    double fallback_share = 0.33;

    friend bool operator==(const AnatomyConfig&, const AnatomyConfig&) = default;
};

/// The anatomy of a note from its absolute pitch per frame (NaN where unvoiced) and its
/// linear levels over the same frames (at least as many). Pure; any thread.
Anatomy note_anatomy(std::span<const float> cents, std::span<const float> levels, double hop_seconds,
                     const AnatomyConfig& config);

}  // namespace zandrel_vocrest_analysis::anatomy

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::anatomy::AnatomyConfig> {
    using T = zandrel_vocrest_analysis::anatomy::AnatomyConfig;
    static constexpr std::string_view name = "AnatomyConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("slope_cutoff_hz", &T::slope_cutoff_hz),
        field("max_slope_cents_per_second", &T::max_slope_cents_per_second),
        field("min_stable_seconds", &T::min_stable_seconds),
        field("max_way_in_seconds", &T::max_way_in_seconds), field("fallback_share", &T::fallback_share));
};
