// The tempo map: a piecewise-linear mapping between quarter-note beats and sample positions,
// with the tempo editor's operations that reshape it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_model {

/// One anchor of a tempo map: musical beat `beat` (quarter notes from bar 1 beat 1) sits at
/// sample `sample` (fractional positions allowed).
struct TempoPoint {
    double beat = 0.0;
    double sample = 0.0;

    friend bool operator==(const TempoPoint&, const TempoPoint&) = default;
};

/// Who set a tempo map.
enum class TempoOrigin : std::uint8_t {
    default_,  // "default": the 120 BPM map of a new project
    detected,  // tempo detection from audio
    user,      // set or edited by the user
    host,      // supplied by the host
};

/// The shape of the tempo editor's context-sensitive tool.
enum class TempoShape : std::uint8_t { hill, plateau, wave, ramp_keep, ramp_return, raise };

/// Limits of the tempo editor's tools; the only constants the edits take from outside their
/// own arguments. The session holds one, made with these defaults.
struct TempoEditConfig {
    double min_bpm = 10.0;
    double max_bpm = 999.0;
    double horizon_beats = 512.0;

    friend bool operator==(const TempoEditConfig&, const TempoEditConfig&) = default;
};

/// A tempo change for `TempoMap::from_changes`: from `sample` on the tempo is `bpm`.
struct TempoChange {
    double sample = 0.0;
    double bpm = 120.0;
};

/// Piecewise-linear mapping between beats and samples, extended beyond its ends by its first
/// and last segment (by the edge tempo `bpm` when it has one point).
///
/// A plain value: the document holds one in project samples, a file tempo one in a source's own
/// samples. No lock and no thread; callers reach it under the session lock. The conversions
/// find their segment by binary search and never allocate.
struct TempoMap {
    /// Set by `constant`, `from_beats` or the reader; 0 (no rate) only in a map still being built.
    std::uint32_t sample_rate = 0;
    /// Sorted by beat and by sample. At least one point.
    std::vector<TempoPoint> points = std::vector<TempoPoint>(1);
    /// Edge tempo: the tempo of a one-point map and the fallback of `bpm_at` and `median_bpm`.
    double bpm = 120.0;
    /// True when the material has no musical grid; the conversions ignore it.
    bool free = false;
    /// The origin recorded by the command layer; absent means `origin()` infers it.
    std::optional<TempoOrigin> stored_origin;

    friend bool operator==(const TempoMap&, const TempoMap&) = default;

    // ---- construction ----

    /// One point at beat 0, sample 0, with the given edge tempo; not free, no origin.
    static TempoMap constant(std::uint32_t sample_rate, double bpm);
    /// One point per beat position (beat number i + first_beat); fewer than two positions
    /// give `constant(sample_rate, 120.0)`.
    static TempoMap from_beats(std::span<const std::int64_t> beat_samples, std::uint32_t sample_rate,
                               double first_beat);
    /// A map from a list of tempo changes; tempos that are not finite and positive are dropped.
    static TempoMap from_changes(std::span<const TempoChange> changes, std::uint32_t sample_rate);

    // ---- conversions (no allocation) ----

    double beat_to_sample(double beat) const noexcept;
    double sample_to_beat(double sample) const noexcept;
    /// Tempo of the segment that holds the sample position.
    double bpm_at(double sample) const noexcept;
    /// The stored origin, or `default_` for an untouched new-project map and `user` otherwise.
    TempoOrigin origin() const noexcept;
    /// Median of the segment tempos (the upper one of an even count); `bpm` for one point.
    double median_bpm() const;
    /// Tempo at the middle of each whole beat from floor(from) up to ceil(to) - 1.
    std::vector<double> beat_bpms(double from_beat, double to_beat) const;
    /// A copy whose points lie `offset_samples` later.
    TempoMap shifted(double offset_samples) const;
    /// Renumbers the beats so that the given position is beat 0; samples are untouched.
    void set_bar_one_at(double sample);

    // ---- editing (in place) ----

    /// Adds a point on every whole beat of the range that has none; the mapping is unchanged.
    void ensure_beats(double from_beat, double to_beat);
    /// Changes the tempo over a beat selection by up to `delta_bpm` in the given shape.
    /// Fails, changing nothing, when the limits are not an ordered pair of numbers.
    zandrel_vocrest_math::Result<void> apply_shape(TempoShape shape, const TempoEditConfig& limits,
                                                   double from_beat, double to_beat, double delta_bpm);
    /// Sets the k-th tempo on beat floor(at_beat) + k. Fails like `apply_shape`.
    zandrel_vocrest_math::Result<void> paste_bpms(std::span<const double> tempos,
                                                  const TempoEditConfig& limits, double at_beat);
    /// Inserts a beat at the sample position; every later beat is numbered one higher.
    void insert_beat(double sample);
    /// Removes the point nearest the sample position; false when two or fewer points remain.
    bool remove_beat(double sample);
    /// Moving mean of the segment tempos over `radius` segments each side; the end moves.
    void smooth(std::uint32_t radius);
    /// Like `smooth` inside a beat range, keeping the range's first and last sample.
    void smooth_range(std::uint32_t radius, double from_beat, double to_beat);
    /// Makes the tempo change linearly between two beats, which keep their samples.
    void linear_progression(double from_beat, double to_beat);
    /// Collapses the map to its first point at the mean tempo of the whole map.
    void make_constant();
    /// Renumbers the points of a free beat range to whole beats and clears `free`.
    void finalize_free(double from_beat, double to_beat);
};

namespace tempo {

using zandrel_vocrest_model::TempoChange;
using zandrel_vocrest_model::TempoEditConfig;
using zandrel_vocrest_model::TempoMap;
using zandrel_vocrest_model::TempoOrigin;
using zandrel_vocrest_model::TempoPoint;
using zandrel_vocrest_model::TempoShape;

/// Weight of a shape at position t of the selection (0 at its start, 1 at its end).
double weight(TempoShape shape, double t) noexcept;

/// The fields of a tempo map as read and written; reading turns it into a `TempoMap`, giving a
/// map read without points its one anchor at beat 0, sample 0 (as `TempoMap::constant` has).
struct TempoMapFields {
    std::uint32_t sample_rate = 0;
    std::vector<TempoPoint> points;
    double bpm = 120.0;
    bool free = false;
    std::optional<TempoOrigin> origin;
};

}  // namespace tempo

}  // namespace zandrel_vocrest_model

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_model::TempoOrigin> {
    static constexpr std::string_view name = "TempoOrigin";
    static constexpr std::string_view description = "Where a tempo map came from.";
    static constexpr std::array names{"default", "detected", "user", "host"};
    static constexpr std::array descriptions{
        "The 120 BPM map of a new project: nothing is known about the tempo.", "Detected from the audio.",
        "Set or edited by the user.", "Supplied by the host."};
};

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_model::TempoShape> {
    static constexpr std::string_view name = "TempoShape";
    static constexpr std::string_view description =
        "The shapes of the Tempo Editor's context sensitive tool. A shape changes the tempo over a beat selection "
        "by up to `delta` BPM; a negative delta makes a valley instead of a hill.";
    static constexpr std::array names{"hill", "plateau", "wave", "ramp_keep", "ramp_return", "raise"};
    static constexpr std::array descriptions{
        "A smooth bump (or valley) that returns to the old tempo at both ends of the selection.",
        "The same change over the whole selection, with the old tempo outside it.",
        "One full sine wave over the selection.",
        "A linear change over the selection that keeps its level afterwards.",
        "A linear change over the selection that returns to the old tempo afterwards.",
        "The same change from the selection start to the end of the curve (raise the whole curve)."};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::TempoPoint> {
    using T = zandrel_vocrest_model::TempoPoint;
    static constexpr std::string_view name = "TempoPoint";
    static constexpr std::string_view description =
        "A tempo anchor: musical beat `beat` (quarter notes from bar 1 beat 1) sits at sample `sample`.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        field_list(field("beat", &T::beat).required(), field("sample", &T::sample).required());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::tempo::TempoMapFields> {
    using T = zandrel_vocrest_model::tempo::TempoMapFields;
    static constexpr std::string_view name = "TempoMap";
    static constexpr std::string_view description =
        "Piecewise linear mapping between beats and samples, extrapolated at the ends by the edge tempo.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("sample_rate", &T::sample_rate).required(),
        field("points", &T::points).required().describe("Sorted by beat and by sample. At least one point."),
        field("bpm", &T::bpm).required().describe("Tempo used to extrapolate when there is only one point."),
        field("free", &T::free).describe("True when the tempo is free (no musical grid)."),
        field("origin", &T::origin)
            .skip_if_none()
            .no_schema_default()
            .describe("Who set the map: a new project's default, tempo detection, the user or the host. Not "
                      "written for a project at rule set 6; None reads as inferred by `origin()`."));
};

/// The tempo map record: the fields above, with a map read without points repaired.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::TempoMap>
    : zandrel_vocrest_json::RecordThroughFields<zandrel_vocrest_model::TempoMap,
                                                zandrel_vocrest_model::tempo::TempoMapFields> {
    static constexpr std::string_view name = "TempoMap";
    static constexpr std::string_view description =
        "Piecewise linear mapping between beats and samples, extrapolated at the ends by the edge tempo.";
    static zandrel_vocrest_model::TempoMap from_fields(Fields&& fields);
    static Fields to_fields(const zandrel_vocrest_model::TempoMap& map);
};
extern template struct zandrel_vocrest_json::RecordThroughFields<zandrel_vocrest_model::TempoMap,
                                                                 zandrel_vocrest_model::tempo::TempoMapFields>;

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::TempoMap>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::TempoMap> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::TempoMap>;

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::TempoEditConfig> {
    using T = zandrel_vocrest_model::TempoEditConfig;
    static constexpr std::string_view name = "TempoEditConfig";
    static constexpr std::string_view description =
        "Limits of the Tempo Editor tools. These are the only numbers the edit functions use that are not part of "
        "the tool.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("min_bpm", &T::min_bpm).describe("Slowest tempo an edit can produce, BPM."),
        field("max_bpm", &T::max_bpm).describe("Fastest tempo an edit can produce, BPM."),
        field("horizon_beats", &T::horizon_beats)
            .describe("How many beats past the edit a level keeping shape (ramp that keeps its level, raise) "
                      "changes the curve."));
};
