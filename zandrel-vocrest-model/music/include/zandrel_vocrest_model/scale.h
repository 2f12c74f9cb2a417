// Scales and tunings: a tonic, a repeating period, the steps of one period with the role of
// each degree, and an optional stretch tuning; with absolute degree pitches, snapping and
// interval measures. All pitches are in cents (absolute ones above MIDI note 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_model {

/// The role of a scale degree, as set on the mode ruler.
enum class DegreeKind : std::uint8_t {
    primary,
    secondary,  // treated like primary by every pitch operation
    ascending,  // used only while the line rises
    descending, // used only while the line falls
    non_scale,  // listed but not in the scale: never a snap target
};

/// One degree: offset from the tonic in cents within one period, role and optional name.
struct ScaleStep {
    double cents = 0.0;
    DegreeKind kind = DegreeKind::primary;
    std::string name;

    friend bool operator==(const ScaleStep&, const ScaleStep&) = default;
};

/// One stretch-tuning handle: absolute pitch in cents and the stretch there in cents.
struct StretchPoint {
    double pitch_cents = 0.0;
    double stretch_cents = 0.0;

    friend bool operator==(const StretchPoint&, const StretchPoint&) = default;
};

/// One degree pitch inside a range, as `Scale::degree_pitches` lists them.
struct DegreePitch {
    std::size_t degree = 0;
    double pitch_cents = 0.0;
    std::int64_t period = 0;
    DegreeKind kind = DegreeKind::primary;

    friend bool operator==(const DegreePitch&, const DegreePitch&) = default;
};

/// A reduced frequency ratio near an interval, with its error in cents (positive when the
/// ratio is the larger interval).
struct RatioMatch {
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 1;
    double error_cents = 0.0;

    friend bool operator==(const RatioMatch&, const RatioMatch&) = default;
};

/// A scale or tuning. A plain value that owns its name, steps and curve; copying is deep.
/// Default construction gives the 12-tone equal-tempered chromatic scale on C.
struct Scale {
    std::string name;
    /// Pitch class of the tonic (C = 0); larger values place the tonic tonic * 100 cents above C.
    std::uint8_t tonic = 0;
    double tonic_offset_cents = 0.0;
    double period_cents = 1200.0;
    /// Degree 0 first, in the order given; nothing sorts them.
    std::vector<ScaleStep> steps;
    /// Cents of stretch per octave of distance from 6000 cents (C4).
    double stretch_cents_per_octave = 0.0;
    /// Stretch handles sorted by pitch; when not empty they replace the per-octave stretch.
    std::vector<StretchPoint> stretch_curve;
    /// True when the steps list every pitch and only period 0 exists.
    bool non_cyclic = false;

    Scale();
    friend bool operator==(const Scale&, const Scale&) = default;

    /// One primary, unnamed step per value, in the given order; period 1200.
    static Scale from_cents(std::string name, std::uint8_t tonic, std::span<const double> cents);
    /// `from_cents` of each semitone times 100.
    static Scale from_semitones(std::string name, std::uint8_t tonic, std::span<const std::int32_t> semitones);

    /// Makes degree k the tonic; false, changing nothing, for a degree past the steps or any
    /// non-zero degree of a non-cyclic scale.
    bool rotate_to_degree(std::size_t degree);
    /// Names every degree from "roman", "indian" or "solfege"; any other word numbers them.
    void apply_name_preset(std::string_view preset);
    /// True for 12 steps 100 cents apart over an unstretched, undetuned 1200-cent period.
    bool is_plain_chromatic() const noexcept;

    /// Stretch in cents at an unstretched absolute pitch.
    double stretch_at(double pitch_cents) const noexcept;
    /// Stretched absolute pitch of a degree in a period; NaN for a degree past the steps.
    double degree_pitch(std::size_t degree, std::int64_t period) const noexcept;
    /// Every degree pitch inside [low, high], sorted by pitch.
    std::vector<DegreePitch> degree_pitches(double low_cents, double high_cents) const;
    /// The nearest scale pitch; `ascending` gives the direction of the line when known.
    double snap(double pitch_cents, std::optional<bool> ascending) const noexcept;
    /// The degree and period whose unstretched pitch lies within 1 cent of the pitch.
    std::optional<std::pair<std::size_t, std::int64_t>> degree_of(double pitch_cents) const noexcept;
};

/// The handles a Stretch Tuning curve may hold: pitch in cents above MIDI 0 up to MIDI 127, and
/// a stretch either way.
inline constexpr double stretch_min_pitch_cents = 0.0;
inline constexpr double stretch_max_pitch_cents = 12700.0;
inline constexpr double stretch_max_cents = 100.0;

/// Limits and the standard curve of the stretch-tuning editor (no JSON form).
struct StretchConfig {
    std::vector<StretchPoint> standard_curve{
        {2100.0, -30.0}, {3600.0, -12.0}, {4800.0, -5.0}, {6000.0, 0.0},
        {7200.0, 4.0},   {8400.0, 15.0},  {9600.0, 35.0}, {10800.0, 60.0}};
    double max_stretch_cents = stretch_max_cents;
    double min_pitch_cents = stretch_min_pitch_cents;
    double max_pitch_cents = stretch_max_pitch_cents;
    double min_spacing_cents = 50.0;

    friend bool operator==(const StretchConfig&, const StretchConfig&) = default;
};

namespace scale {

using zandrel_vocrest_model::DegreeKind;
using zandrel_vocrest_model::DegreePitch;
using zandrel_vocrest_model::RatioMatch;
using zandrel_vocrest_model::Scale;
using zandrel_vocrest_model::ScaleStep;
using zandrel_vocrest_model::StretchConfig;
using zandrel_vocrest_model::StretchPoint;

/// The text the scale editor shows for a kind ("Primary", ..., "NonScale").
std::string_view display_name(DegreeKind kind) noexcept;

/// "Chromatic": twelve primary steps 0, 100, ... 1100 cents on C, period 1200.
Scale chromatic_et();

/// Sorted distinct pitch classes of the steps that are not non_scale, shifted by the tonic;
/// none when such a step lies more than one cent from a whole semitone.
std::optional<std::vector<std::uint8_t>> pitch_classes_of(std::span<const ScaleStep> steps, std::uint8_t tonic);

/// Piecewise-linear value of the handles at x, constant beyond the first and last handle.
/// An empty list gives 0; a NaN x counts as outside the curve (the first handle's value).
double curve_value(std::span<const StretchPoint> points, double x) noexcept;

/// An interval as text in "commas", "hertz" (above the reference) or cents for any other unit.
std::string interval_display(std::string_view unit, double cents, double reference_hz);

/// The simplest ratio p/q with q up to `max_denominator` within `tolerance_cents` of the interval.
std::optional<RatioMatch> nearest_ratio(double cents, std::uint32_t max_denominator, double tolerance_cents);

}  // namespace scale

}  // namespace zandrel_vocrest_model

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_model::DegreeKind> {
    static constexpr std::string_view name = "DegreeKind";
    static constexpr std::array names{"primary", "secondary", "ascending", "descending", "non_scale"};
    /// The two plain roles together as one enumeration, then the three described ones.
    static Value schema();
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::ScaleStep> {
    using T = zandrel_vocrest_model::ScaleStep;
    static constexpr std::string_view name = "ScaleStep";
    static constexpr std::string_view description = "One step of a scale: its offset from the tonic and its role.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("cents", &T::cents).required().describe("Offset from the tonic in cents within one period."),
        field("kind", &T::kind).required(),
        field("name", &T::name).describe("Optional degree name (for example \"1\", \"b3\", \"#4\")."));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::StretchPoint> {
    using T = zandrel_vocrest_model::StretchPoint;
    static constexpr std::string_view name = "StretchPoint";
    static constexpr std::string_view description = "One handle of the Stretch Tuning curve.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("pitch_cents", &T::pitch_cents)
            .required()
            .held_range(zandrel_vocrest_model::stretch_min_pitch_cents, zandrel_vocrest_model::stretch_max_pitch_cents)
            .describe("Absolute pitch in cents above MIDI 0 (the note A4 is 6900)."),
        field("stretch_cents", &T::stretch_cents)
            .required()
            .held_range(-zandrel_vocrest_model::stretch_max_cents, zandrel_vocrest_model::stretch_max_cents)
            .describe("How far the tuning is stretched at that pitch, in cents (positive is sharper)."));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::Scale> {
    using T = zandrel_vocrest_model::Scale;
    static constexpr std::string_view name = "Scale";
    static constexpr std::string_view description = "A scale: tonic, period and steps, plus a stretch curve.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("name", &T::name).required(),
        field("tonic", &T::tonic)
            .required()
            .describe("Tonic as a pitch class 0 to 11 (C = 0), in 12 tone equal temperament against the reference "
                      "pitch."),
        field("tonic_offset_cents", &T::tonic_offset_cents).describe("Extra offset of the tonic in cents (detuned tonic)."),
        field("period_cents", &T::period_cents).required().describe("Period in cents (1200 for an octave repeating scale)."),
        field("steps", &T::steps).required(),
        field("stretch_cents_per_octave", &T::stretch_cents_per_octave)
            .describe("Stretch tuning in cents per octave away from the tonic octave around C4 (0 is unstretched)."),
        field("stretch_curve", &T::stretch_curve)
            .skip_if_empty()
            .no_schema_default()
            .describe("The Stretch Tuning curve: handles of (absolute pitch in cents above MIDI 0, stretch in cents), "
                      "sorted by pitch. When there are handles the curve replaces `stretch_cents_per_octave`: the "
                      "stretch between two handles is linear and outside the first and last handle it stays at "
                      "their value."),
        field("non_cyclic", &T::non_cyclic)
            .describe("True when the scale does not repeat by its period (a non cyclic scale lists every pitch)."));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::Scale>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::Scale> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::Scale>;
