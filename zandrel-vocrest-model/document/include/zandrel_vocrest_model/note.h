// One note of an audio source: its span, what analysis found in it and what the user changed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/note_curve.h"
#include "zandrel_vocrest_model/note_edits.h"
#include "zandrel_vocrest_model/span.h"

namespace zandrel_vocrest_model {

/// Active notes sound; potential notes exist only in Note Assignment Mode; silent notes are
/// breaths or rests kept for timing.
enum class NoteKind : unsigned char { active, potential, silent };

/// How a note is joined to the note before it.
enum class Separation : unsigned char { none, soft, hard };

/// A half-open range of frame indices counted within a note (0 is the note's `frame_start`).
struct FrameSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    friend bool operator==(const FrameSpan&, const FrameSpan&) = default;
};

/// The way in, the stable stretches and the way out of a note, in note frames.
struct Anatomy {
    FrameSpan way_in;
    std::vector<FrameSpan> stable;
    FrameSpan way_out;

    friend bool operator==(const Anatomy&, const Anatomy&) = default;
};

/// What analysis found in a note. Positions are source samples; curve values are cents
/// above MIDI note 0; element i of `curve` and `drift` describes frame `frame_start` + i.
struct NoteAnalysis {
    float centre_cents = 0.0f;
    std::uint64_t frame_start = 0;
    SharedCurve curve;          // NaN where a frame has no pitch value
    SharedCurve drift;          // the slowly varying part of `curve`; NaN where not defined
    float energy = 0.0f;        // mean linear level over the note's frames
    float peak = 0.0f;          // highest per-frame level
    float plausibility = 0.0f;  // 0 to 1
    std::vector<SampleSpan> sibilants;
    std::optional<std::int64_t> start_point;
    std::optional<std::int64_t> tail;
    std::optional<std::int64_t> onset;
    std::optional<std::int64_t> offset;
    std::optional<Anatomy> anatomy;

    /// The same stored values, a NaN the same as a NaN (a note without a measured centre equals
    /// its copy); every field is compared.
    friend bool operator==(const NoteAnalysis& a, const NoteAnalysis& b) {
        using zandrel_vocrest_math::numeric::same_value;
        return same_value(a.centre_cents, b.centre_cents) && a.frame_start == b.frame_start && a.curve == b.curve &&
               a.drift == b.drift && same_value(a.energy, b.energy) && same_value(a.peak, b.peak) &&
               same_value(a.plausibility, b.plausibility) && a.sibilants == b.sibilants &&
               a.start_point == b.start_point && a.tail == b.tail && a.onset == b.onset && a.offset == b.offset &&
               a.anatomy == b.anatomy;
    }
};

/// One note. Plain data: analysis creates notes, commands change them under the session lock,
/// and the editor, renderer and exporters read them. Copying is a deep copy, except that the
/// two analysed curves are shared until one copy changes them (they behave as values).
struct Note {
    std::uint64_t id = 0;
    NoteKind kind = NoteKind::active;
    SampleSpan span;
    NoteAnalysis analysed;
    NoteEdits edits;
    Separation separation_before = Separation::none;
    bool began_soft = false;
    std::uint64_t revision = 0;   // raised by one by every command that changes the note

    /// The analysed onset held inside the span (the span start without one). For a reversed
    /// span the start wins.
    std::int64_t onset() const;
    /// The analysed end (the span end without one), never before `onset()`; not limited to the span.
    std::int64_t offset() const;
    /// `onset()` moved by the timing edit's start delta (sums saturate at the 64-bit range).
    std::int64_t edited_onset() const { return add_positions(onset(), edits.time.start_delta); }
    /// `offset()` moved by the timing edit's end delta (sums saturate at the 64-bit range).
    std::int64_t edited_offset() const { return add_positions(offset(), edits.time.end_delta); }
    /// The span moved by the timing edit, its end raised to its start when it would lie before it.
    SampleSpan edited_span() const;
    /// The pitch the note is heard at: the analysed centre moved by the pitch offset, in cents.
    float edited_centre_cents() const { return analysed.centre_cents + edits.pitch_offset_cents; }

    friend bool operator==(const Note&, const Note&) = default;
};

}  // namespace zandrel_vocrest_model

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_model::NoteKind> {
    static constexpr std::string_view name = "NoteKind";
    static constexpr std::string_view description =
        "Active notes sound; potential notes exist only in Note Assignment Mode; silent notes are breaths or rests "
        "kept for timing.";
    static constexpr std::array names{"active", "potential", "silent"};
};

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_model::Separation> {
    static constexpr std::string_view name = "Separation";
    static constexpr std::string_view description = "The separation before a note.";
    static constexpr std::array names{"none", "soft", "hard"};
    static constexpr std::array descriptions{
        std::string_view{"The note does not touch the previous note."},
        std::string_view{"A soft separation: the two notes are rendered as one region and the pitch glides across."},
        std::string_view{"A hard separation: the two notes are rendered independently."}};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::FrameSpan> {
    using T = zandrel_vocrest_model::FrameSpan;
    static constexpr std::string_view name = "FrameSpan";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        field_list(field("start", &T::start).required(), field("end", &T::end).required());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::Anatomy> {
    using T = zandrel_vocrest_model::Anatomy;
    static constexpr std::string_view name = "Anatomy";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(field("way_in", &T::way_in).required(),
                                                   field("stable", &T::stable).required(),
                                                   field("way_out", &T::way_out).required());
};

/// `curve` and `drift` hold NaN where a frame has no value: written as null, read back as NaN.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::NoteAnalysis> {
    using T = zandrel_vocrest_model::NoteAnalysis;
    static constexpr std::string_view name = "NoteAnalysis";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("centre_cents", &T::centre_cents).required(),
        field("frame_start", &T::frame_start).required(),
        field("curve", &T::curve).required().null_as_nan(),
        field("drift", &T::drift).required().null_as_nan(),
        field("energy", &T::energy).required(),
        field("peak", &T::peak).required(),
        field("plausibility", &T::plausibility).required(),
        field("sibilants", &T::sibilants).required(),
        field("start_point", &T::start_point).required_in_array(),
        field("tail", &T::tail).required_in_array(),
        field("onset", &T::onset).skip_if_none(),
        field("offset", &T::offset).skip_if_none(),
        field("anatomy", &T::anatomy).skip_if_none());
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::NoteAnalysis>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::NoteAnalysis> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::NoteAnalysis>;

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::Note> {
    using T = zandrel_vocrest_model::Note;
    static constexpr std::string_view name = "Note";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("id", &T::id).required(), field("kind", &T::kind).required(), field("span", &T::span).required(),
        field("analysed", &T::analysed).required(), field("edits", &T::edits).required(),
        field("separation_before", &T::separation_before).required(),
        field("began_soft", &T::began_soft).required(), field("revision", &T::revision).required());
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::Note>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::Note> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::Note>;
