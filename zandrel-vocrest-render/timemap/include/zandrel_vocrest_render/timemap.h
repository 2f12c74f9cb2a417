// The time map of a source: a monotone piecewise-linear map between source and output sample
// positions, built from the notes' timing edits with attack protection, and its settings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_model/span.h"

namespace zandrel_vocrest_render::timemap {

/// Tunables of the time map and of attack protection. Durations are seconds, multiplied by
/// the source's sample rate where used. Plain data; the `timemap` member of `RenderConfig`.
struct TimeMapConfig {
    double protected_seconds = 0.3;
    double transient_seconds = 0.03;
    double min_warp = 0.0001;
    double attack_seconds = 0.04;
    double attack_anchor_seconds = 0.007;
    double sibilant_start_seconds = 0.005;
    double attack_rise_factor = 1.6;
    double attack_peak_db = 3.0;
    double attack_min_seconds = 0.005;
    double attack_tonal_rise_seconds = 0.01;
    double attack_slow_output_seconds = 0.274;
    double attack_slow_output_seconds_at_60 = 0.248;
    double attack_fast_seconds = 0.26;
    double attack_fast_seconds_at_60 = 0.047;
    double attack_hold_seconds = 0.35;
    double attack_hold_seconds_at_60 = 0.5;
    double attack_hold_max_fraction = 0.6;
    /// (attack speed in percent, seconds) rows: how far the note's output end moves.
    std::vector<std::pair<double, double>> attack_end_shift{
        {-60.0, 0.014}, {-30.0, 0.007}, {0.0, 0.0}, {30.0, -0.008}, {60.0, 0.049}};
    double protect_after_start_point_seconds = 0.06;
    double protect_max_note_share = 0.25;
    bool protect_shifted_starts = true;

    friend bool operator==(const TimeMapConfig&, const TimeMapConfig&) = default;
};

/// One anchor: [source position, output position], both in samples at the source's rate.
using Anchor = std::array<double, 2>;

/// The piecewise-linear lookup through `anchors`, keyed on column `column` (0: source,
/// 1: output) and returning the other column. No anchors is the identity; before the first
/// and after the last anchor the map continues with slope 1. Never fails.
double interp(std::span<const Anchor> anchors, std::size_t column, double x);

/// A source's map between source and output positions. After `build_with_frames` the anchors
/// strictly increase in both columns; an empty list is the identity. A plain value: built once
/// per render and then only read, from any number of threads.
struct TimeMap {
    std::vector<Anchor> anchors;

    /// Output position of source position `x`.
    double forward(double x) const { return interp(anchors, 0, x); }
    /// Source position of output position `y`.
    double inverse(double y) const { return interp(anchors, 1, y); }
    /// `forward(x)` rounded half away from zero to a sample index (saturating, NaN gives 0).
    std::int64_t forward_index(double x) const;
    /// Output samples per source sample at `x`; 1 outside the anchors.
    double slope_at(double x) const;
    /// True when every anchor maps a position onto itself (and for an empty map).
    bool is_identity() const;
    /// The anchors that cover the source range [a, b]: from the last anchor below `a` to the
    /// first anchor above `b`, both included. Allocates the copy.
    std::vector<Anchor> anchors_near(double a, double b) const;
    /// The source spans where the map differs from the identity, sorted and merged.
    std::vector<zandrel_vocrest_model::SampleSpan> changed_spans() const;

    friend bool operator==(const TimeMap&, const TimeMap&) = default;
};

/// `build_with_frames` without frames: no attack rise is measured.
TimeMap build(std::span<const zandrel_vocrest_model::Note> notes, std::uint32_t sample_rate,
              const TimeMapConfig& config);

/// The time map of a source's notes (in their stored order) with attack protection. `frames`
/// (the source's stored analysis, or null) lets attacks be measured. Allocates the anchors.
/// Only timing edits (handles, moves, length) and attack-speed edits move audio: a note whose
/// pitch alone is shifted keeps its timing, and a pitch-shifted note gets its protected start
/// at the period ratio only when its timing is edited too.
TimeMap build_with_frames(std::span<const zandrel_vocrest_model::Note> notes, std::uint32_t sample_rate,
                          const TimeMapConfig& config, const zandrel_vocrest_model::Frames* frames);

/// The note's pitch shift in cents: its offset plus the forced pitch's distance from the centre.
double shift_cents(const zandrel_vocrest_model::Note& note);
/// Output period over source period of a pitch-shifted note, 2^(-shift/1200); 1 when not finite.
double warp_factor(const zandrel_vocrest_model::Note& note);
/// Attack time ratio of the note's attack-speed edit: below 1 faster, above 1 slower.
double attack_warp(const zandrel_vocrest_model::Note& note);
/// Where the protected start of a note ends (source samples, unrounded).
double protect_end(const zandrel_vocrest_model::Note& note, const TimeMapConfig& config, std::uint32_t sample_rate);
/// The start of the note that region rendering keeps free of stretching; empty for an
/// unedited note unless `protect_shifted_starts` is set.
zandrel_vocrest_model::SampleSpan protected_start_span(const zandrel_vocrest_model::Note& note,
                                                      std::uint32_t sample_rate, const TimeMapConfig& config);
/// Seconds the note takes to rise to near its peak level, from the frames' levels; none when
/// the note lies past the frames or never reaches the threshold.
std::optional<double> attack_rise_seconds(const zandrel_vocrest_model::Note& note,
                                          const zandrel_vocrest_model::Frames& frames,
                                          const TimeMapConfig& config);
/// The anchor that keeps a stretched note's protected start at its own length.
Anchor stretch_protect_anchor(const zandrel_vocrest_model::Note& note, const TimeMapConfig& config,
                              std::uint32_t sample_rate, double start, double end, double edited_start);

}  // namespace zandrel_vocrest_render::timemap

namespace zandrel_vocrest_render {
using timemap::TimeMap;
}  // namespace zandrel_vocrest_render

// ---- JSON record ------------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::timemap::TimeMapConfig> {
    using T = zandrel_vocrest_render::timemap::TimeMapConfig;
    static constexpr std::string_view name = "TimeMapConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("protected_seconds", &T::protected_seconds), field("transient_seconds", &T::transient_seconds),
        field("min_warp", &T::min_warp), field("attack_seconds", &T::attack_seconds),
        field("attack_anchor_seconds", &T::attack_anchor_seconds),
        field("sibilant_start_seconds", &T::sibilant_start_seconds),
        field("attack_rise_factor", &T::attack_rise_factor), field("attack_peak_db", &T::attack_peak_db),
        field("attack_min_seconds", &T::attack_min_seconds),
        field("attack_tonal_rise_seconds", &T::attack_tonal_rise_seconds),
        field("attack_slow_output_seconds", &T::attack_slow_output_seconds),
        field("attack_slow_output_seconds_at_60", &T::attack_slow_output_seconds_at_60),
        field("attack_fast_seconds", &T::attack_fast_seconds),
        field("attack_fast_seconds_at_60", &T::attack_fast_seconds_at_60),
        field("attack_hold_seconds", &T::attack_hold_seconds),
        field("attack_hold_seconds_at_60", &T::attack_hold_seconds_at_60),
        field("attack_hold_max_fraction", &T::attack_hold_max_fraction),
        field("attack_end_shift", &T::attack_end_shift),
        field("protect_after_start_point_seconds", &T::protect_after_start_point_seconds),
        field("protect_max_note_share", &T::protect_max_note_share),
        field("protect_shifted_starts", &T::protect_shifted_starts));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_render::timemap::TimeMapConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::timemap::TimeMapConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::timemap::TimeMapConfig>;
