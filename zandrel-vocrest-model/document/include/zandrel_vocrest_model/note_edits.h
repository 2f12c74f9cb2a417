// What the user changed on one note, each edit a delta over the note's analysis, so that
// Restore Original means putting a delta back to its neutral value.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/span.h"

namespace zandrel_vocrest_model {

/// The largest pitch move of a note, either way, that editing gives and rendering takes: four
/// octaves. A stored offset beyond it is held to it when read.
inline constexpr float max_pitch_shift_cents = 4800.0f;
/// The bounds of a note's stored amounts, the same the note commands keep them in: its formant
/// offset (cents), gain (dB) and sibilant balance (percent). A project's value outside is held
/// to them when read.
inline constexpr float note_formant_lo_cents = -2400.0f, note_formant_hi_cents = 2400.0f;
inline constexpr float note_gain_lo_db = -96.0f, note_gain_hi_db = 24.0f;
/// The largest timing delta of a note's edges or handles, either way: a minute at the highest
/// sample rate (384 kHz). The commands hold a note's deltas to a minute at its own rate.
inline constexpr double max_time_delta_samples = 60.0 * 384000.0;

/// Scaling of the pitch curve: 100 keeps the analysed curve, 0 flattens it, negative inverts.
struct PitchCurveScale {
    float modulation_pct = 100.0f;
    float drift_pct = 100.0f;

    friend bool operator==(const PitchCurveScale&, const PitchCurveScale&) = default;
};

/// Shape of a transition between connected notes: 0 is the analysed transition, positive
/// steeper, negative softer (-100 to 100).
struct TransitionShape {
    float steepness_pct = 0.0f;

    friend bool operator==(const TransitionShape&, const TransitionShape&) = default;
};

/// A fade: `length` as a fraction (0 to 1) of the note including its tail up to the next
/// note's start, `curve` from -1 (logarithmic) through 0 (linear) to 1 (exponential).
struct Fade {
    float length = 0.0f;
    float curve = 0.0f;

    friend bool operator==(const Fade&, const Fade&) = default;
};

/// A point inside the note (`position`, source samples) moved by `delta` output samples.
struct TimeHandle {
    std::int64_t position = 0;
    std::int64_t delta = 0;

    friend bool operator==(const TimeHandle&, const TimeHandle&) = default;
};

/// Timing edits of a note, in samples on the output timeline.
struct TimeEdits {
    std::int64_t start_delta = 0;
    std::int64_t end_delta = 0;
    std::vector<TimeHandle> handles;
    float attack_speed_pct = 0.0f;   // -100 (slower) to 100 (faster)
    bool manual = false;             // set by hand: Quantize Time includes it only on request

    friend bool operator==(const TimeEdits&, const TimeEdits&) = default;
};

/// The edits of Note Assignment Mode; none keeps what analysis detected.
struct AssignmentEdits {
    std::optional<bool> activated;
    std::optional<float> forced_pitch_cents;
    std::optional<std::vector<SampleSpan>> sibilant_ranges;   // replaces the detected ones
    std::optional<float> energy_share_pct;                    // polyphonic only; 100 is detected
    std::optional<std::int64_t> starting_point;               // source samples

    friend bool operator==(const AssignmentEdits&, const AssignmentEdits&) = default;
};


/// Every edit of one note. The default holds the neutral values. The model stores what it is
/// given and clamps nothing. Equality is field by field, floats by value (NaN equals nothing).
struct NoteEdits {
    float pitch_offset_cents = 0.0f;
    bool pitch_manual = false;
    PitchCurveScale pitch_curve_scale;
    std::optional<TransitionShape> pitch_transition;
    float formant_cents = 0.0f;
    std::optional<TransitionShape> formant_transition;
    float gain_db = 0.0f;
    bool gain_manual = false;
    bool muted = false;
    std::optional<TransitionShape> amplitude_transition;
    std::optional<Fade> fade_in;
    std::optional<Fade> fade_out;
    float sibilant_balance_pct = 0.0f;   // -100 to 100
    TimeEdits time;
    AssignmentEdits assignment;

    /// True when an edit that changes the note's pitch, formants or timing is set: every field
    /// of the record description away from its neutral value, except the level edits and the
    /// fields that change nothing heard (the manual flags, and the assignment fields other than
    /// `forced_pitch_cents`). NaN counts as set; a new field counts unless listed otherwise.
    bool sound_or_timing_edited() const;
    /// True when a level edit is set: gain, mute, fades, sibilant balance, amplitude transition.
    bool level_edited() const;
    /// True when no sound, timing or level edit is set.
    bool is_identity() const { return !sound_or_timing_edited() && !level_edited(); }
    /// True when the only edits set are level edits. False for neutral edits; never true
    /// together with `is_identity`.
    bool gain_only() const { return level_edited() && !sound_or_timing_edited(); }

    friend bool operator==(const NoteEdits&, const NoteEdits&) = default;
};

/// How many times, in this process, the edits of a note were asked whether they change its
/// sound, timing or level (`sound_or_timing_edited`, `level_edited`): each asking walks every
/// field, so planners that ask per pair of notes show here.
std::uint64_t note_edit_checks();

}  // namespace zandrel_vocrest_model

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::PitchCurveScale> {
    using T = zandrel_vocrest_model::PitchCurveScale;
    static constexpr std::string_view name = "PitchCurveScale";
    static constexpr std::string_view description =
        "Pitch curve scaling: 100 keeps the original, 0 flattens, negative values invert.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(field("modulation_pct", &T::modulation_pct).required().held_range(-400, 400),
                                                   field("drift_pct", &T::drift_pct).required().held_range(-400, 400));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::TransitionShape> {
    using T = zandrel_vocrest_model::TransitionShape;
    static constexpr std::string_view name = "TransitionShape";
    static constexpr std::string_view description =
        "A transition shape between connected notes: 0 is the original transition, positive is steeper, negative "
        "is softer.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("steepness_pct", &T::steepness_pct).required().held_range(-100, 100).describe("Steepness in percent, -100 to 100."));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::Fade> {
    using T = zandrel_vocrest_model::Fade;
    static constexpr std::string_view name = "Fade";
    static constexpr std::string_view description =
        "A fade: `length` as a fraction of the note length including its tail up to the next note's start (0 to "
        "1), `curve` from -1 (logarithmic) to 1 (exponential), 0 linear.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        field_list(field("length", &T::length).required().held_range(0, 1),
                   field("curve", &T::curve).required().held_range(-1, 1));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::TimeHandle> {
    using T = zandrel_vocrest_model::TimeHandle;
    static constexpr std::string_view name = "TimeHandle";
    static constexpr std::string_view description =
        "A time handle: a point inside the note moved by `delta` samples on the output timeline.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("position", &T::position).required().describe("Position of the handle in source samples."),
        field("delta", &T::delta)
            .required()
            .held_range(-zandrel_vocrest_model::max_time_delta_samples, zandrel_vocrest_model::max_time_delta_samples)
            .describe("Output time delta in samples relative to where the note mapping would put it."));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::TimeEdits> {
    using T = zandrel_vocrest_model::TimeEdits;
    static constexpr std::string_view name = "TimeEdits";
    static constexpr std::string_view description = "Timing edits.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("start_delta", &T::start_delta)
            .held_range(-zandrel_vocrest_model::max_time_delta_samples, zandrel_vocrest_model::max_time_delta_samples)
            .describe("Output delta of the note start in samples."),
        field("end_delta", &T::end_delta)
            .held_range(-zandrel_vocrest_model::max_time_delta_samples, zandrel_vocrest_model::max_time_delta_samples)
            .describe("Output delta of the note end in samples."),
        field("handles", &T::handles),
        field("attack_speed_pct", &T::attack_speed_pct)
            .held_range(-100, 100)
            .describe("Attack Speed in percent, -100 (slower) to 100 (faster); 0 is the original."),
        field("manual", &T::manual)
            .describe("True when the timing was set by hand (Quantize Time includes manual edits only on request)."));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::AssignmentEdits> {
    using T = zandrel_vocrest_model::AssignmentEdits;
    static constexpr std::string_view name = "AssignmentEdits";
    static constexpr std::string_view description = "The Note Assignment edits of a note.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("activated", &T::activated).describe("Forced activation state; None keeps the detected state."),
        field("forced_pitch_cents", &T::forced_pitch_cents)
            .held_range(0, 12700)
            .describe("A forced straight pitch curve at this pitch in cents (Alt drag with the Activation Tool)."),
        field("sibilant_ranges", &T::sibilant_ranges)
            .describe("Sibilant ranges set by hand, replacing the detected ones."),
        field("energy_share_pct", &T::energy_share_pct)
            .held_range(0, 200)
            .describe("Energy share in percent (polyphonic only), 100 is the detected share."),
        field("starting_point", &T::starting_point).describe("A designated starting point in source samples."));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::NoteEdits> {
    using T = zandrel_vocrest_model::NoteEdits;
    static constexpr std::string_view name = "NoteEdits";
    static constexpr std::string_view description =
        "Every edit as a delta over the analysis, so Restore Original clears the delta.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("pitch_offset_cents", &T::pitch_offset_cents)
            .held_range(-zandrel_vocrest_model::max_pitch_shift_cents, zandrel_vocrest_model::max_pitch_shift_cents)
            .describe("Pitch offset from the analysed centre in cents."),
        field("pitch_manual", &T::pitch_manual)
            .describe("True when the pitch was set by hand (Correct Pitch includes manual notes only on request)."),
        field("pitch_curve_scale", &T::pitch_curve_scale),
        field("pitch_transition", &T::pitch_transition),
        field("formant_cents", &T::formant_cents)
            .held_range(zandrel_vocrest_model::note_formant_lo_cents, zandrel_vocrest_model::note_formant_hi_cents)
            .describe("Formant offset in cents."),
        field("formant_transition", &T::formant_transition),
        field("gain_db", &T::gain_db).held_range(zandrel_vocrest_model::note_gain_lo_db, zandrel_vocrest_model::note_gain_hi_db),
        field("gain_manual", &T::gain_manual)
            .describe("True when the gain was set by hand (Note Leveling respects manual amplitude edits)."),
        field("muted", &T::muted),
        field("amplitude_transition", &T::amplitude_transition),
        field("fade_in", &T::fade_in),
        field("fade_out", &T::fade_out),
        field("sibilant_balance_pct", &T::sibilant_balance_pct)
            .held_range(-100, 100)
            .describe("Sibilant Balance in percent, -100 to 100; 0 is the original."),
        field("time", &T::time),
        field("assignment", &T::assignment));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::NoteEdits>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::NoteEdits> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::NoteEdits>;
