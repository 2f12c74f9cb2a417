// Octave-dip repair: a short voiced stretch that lies an octave below its neighbours,
// while the YIN candidates offer a plausible period an octave higher, is lifted an octave.
#pragma once

#include <tuple>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_analysis::octave_context {

/// Settings of the octave-dip repair (the `octave` record of the tracker settings).
struct OctaveContextConfig {
    bool enabled = true;
    double max_run_seconds = 0.15;
    double octave_tolerance_cents = 50.0;
    double neighbor_gap_seconds = 0.5;
    double min_up_share = 0.5;
    double max_up_dip = 0.5;
    double up_tolerance_cents = 60.0;
    bool in_speech = true;

    friend bool operator==(const OctaveContextConfig&, const OctaveContextConfig&) = default;
};

/// Among one frame's candidates, the one whose frequency lies nearest to 2 * f0 within
/// `up_tolerance_cents` (the first on ties): its frequency and score.
std::optional<std::pair<double, double>> up_candidate(std::span<const frames::Candidate> candidates,
                                                      const OctaveContextConfig& config,
                                                      double sample_rate, double f0);

/// Lifts the qualifying short runs of `f0` (Hz, NaN unvoiced) in place; returns how many
/// runs it lifted. All runs are judged on the unchanged curve before any is lifted.
std::size_t fix_octave_dips(std::span<float> f0, const frames::CandidateLists& candidates,
                            const OctaveContextConfig& config, double frame_seconds,
                            double sample_rate);

}  // namespace zandrel_vocrest_analysis::octave_context

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::octave_context::OctaveContextConfig> {
    using T = zandrel_vocrest_analysis::octave_context::OctaveContextConfig;
    static constexpr std::string_view name = "OctaveContextConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("enabled", &T::enabled), field("max_run_seconds", &T::max_run_seconds),
        field("octave_tolerance_cents", &T::octave_tolerance_cents),
        field("neighbor_gap_seconds", &T::neighbor_gap_seconds),
        field("min_up_share", &T::min_up_share), field("max_up_dip", &T::max_up_dip),
        field("up_tolerance_cents", &T::up_tolerance_cents), field("in_speech", &T::in_speech));
};
