// Preferences that belong to the project file, and the small records a document keeps beside
// its tracks: how the reference pitch was chosen and which musical context a host supplied.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/algorithm.h"

namespace zandrel_vocrest_model {

/// Pitch snap modes for the Pitch Tool and the Pitch Grid.
enum class PitchSnap : unsigned char { none, chromatic, key, chord };

/// How a note's pitch centre is named (the semitone it is assigned to).
enum class PitchNaming : unsigned char {
    floor,     // the semitone at or below the centre plus 28 cents
    nearest,   // the nearest semitone
    offset,    // the nearest semitone once the source's tuning offset is removed (by the caller)
};

/// The cents of the semitone, on the grid through `anchor`, to which a centre at `cents` is
/// assigned; `floor` adds `margin_cents` before rounding down, `nearest` and `offset` round
/// halves away from zero.
double assign_with(PitchNaming naming, double cents, double anchor, double margin_cents);
/// `assign_with` with a margin of 28 cents.
double assign(PitchNaming naming, double cents, double anchor);

/// The Time Grid setting: off, every so many seconds, bars, a note value, or automatic.
struct TimeGrid {
    enum class Kind : unsigned char { off, seconds, bar, note, automatic };

    Kind kind = Kind::automatic;
    double seconds = 0.0;          // grid spacing, for `Kind::seconds`
    std::uint32_t division = 0;    // note value as a fraction of a whole note, for `Kind::note`
    bool triplet = false;          // divides the note value by 3/2, for `Kind::note`

    static TimeGrid off() { return TimeGrid{Kind::off}; }
    static TimeGrid every_seconds(double spacing) { return TimeGrid{Kind::seconds, spacing}; }
    static TimeGrid bar() { return TimeGrid{Kind::bar}; }
    static TimeGrid note(std::uint32_t division, bool triplet) {
        return TimeGrid{Kind::note, 0.0, division, triplet};
    }
    static TimeGrid automatic() { return TimeGrid{Kind::automatic}; }

    /// Same variant with equal data (the data of other variants is not compared).
    friend bool operator==(const TimeGrid& a, const TimeGrid& b) {
        if (a.kind != b.kind) return false;
        if (a.kind == Kind::seconds) return a.seconds == b.seconds;
        if (a.kind == Kind::note) return a.division == b.division && a.triplet == b.triplet;
        return true;
    }
};

/// Preferences saved with the project. The default is what an absent key reads as; a new
/// document differs only in `pitch_naming` (offset there).
struct DocumentPrefs {
    PitchSnap pitch_snap = PitchSnap::chromatic;
    TimeGrid time_grid = TimeGrid::automatic();
    std::optional<Algorithm> default_algorithm;   // none: the session's configured default
    bool monitor_when_editing = true;
    bool show_replace_ranges = true;
    std::uint64_t undo_levels = 100;
    PitchNaming pitch_naming = PitchNaming::floor;
    std::uint64_t seed = 24301;
    std::optional<std::string> transfer_path;     // none: the default transfer folder
    bool scale_locked = false;
    std::string notes_reflect = "none";           // "none", "tuning" or "tuning_and_mode"
    float editing_mix = 0.0f;                     // -1 to 1; follows the session on undo but for its own steps

    friend bool operator==(const DocumentPrefs&, const DocumentPrefs&) = default;
};

/// How the reference pitch of the document was chosen.
enum class ReferenceSource : unsigned char { concert, default_, detected, typed };   // JSON "default" for default_

/// Which parts of the musical context an ARA host supplied to the document.
struct HostContext {
    bool tempo = false;
    bool meter = false;
    bool chords = false;
    bool keys = false;

    bool any() const { return tempo || meter || chords || keys; }
    friend bool operator==(const HostContext&, const HostContext&) = default;
};

}  // namespace zandrel_vocrest_model

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_model::PitchSnap> {
    static constexpr std::string_view name = "PitchSnap";
    static constexpr std::string_view description = "Pitch snap modes for the Pitch Tool and the Pitch Grid.";
    static constexpr std::array names{"none", "chromatic", "key", "chord"};
};

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_model::PitchNaming> {
    static constexpr std::string_view name = "PitchNaming";
    static constexpr std::string_view description =
        "How a note's pitch center is named (the semitone its blob is assigned to).\n\n"
        "With `floor` a note is named by the semitone at or below its center plus 28 cents: a center of 59.70 "
        "semitones is named 59, one of 60.71 is named 60 and one of 60.75 is named 61. Correct Pitch moves each "
        "note to its name.";
    static constexpr std::array names{"floor", "nearest", "offset"};
    static constexpr std::array descriptions{
        std::string_view{"The semitone at or below the center plus 28 cents."},
        std::string_view{"The nearest semitone."},
        std::string_view{"The nearest semitone after the tuning offset of the note's source is removed, the scale "
                         "of the phrase deciding a center close to half way. One function names the note for "
                         "Correct Pitch, the display and the exports (`commands::names`). `assign` treats it as "
                         "`Nearest`, which is what it is with an offset of 0."}};
};

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_model::ReferenceSource> {
    static constexpr std::string_view name = "ReferenceSource";
    static constexpr std::string_view description =
        "How the reference pitch was chosen: concert pitch, the default of the preferences, detected from the "
        "notes, or typed by the user.";
    static constexpr std::array names{"concert", "default", "detected", "typed"};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::HostContext> {
    using T = zandrel_vocrest_model::HostContext;
    static constexpr std::string_view name = "HostContext";
    static constexpr std::string_view description =
        "Which parts of the musical context an ARA host supplied to the document. A part the host does not "
        "supply comes from Zandrel - Vocrest's own analysis, or from what the user typed.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("tempo", &T::tempo).describe("The tempo map came from the host's tempo entries."),
        field("meter", &T::meter).describe("The time signatures came from the host's bar signatures."),
        field("chords", &T::chords).describe("The chord track came from the host's chords."),
        field("keys", &T::keys).describe("The key track came from the host's key signatures."));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::HostContext>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::HostContext> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::HostContext>;

namespace zandrel_vocrest_model::prefs_json {

/// The variants of `TimeGrid` as its JSON form has them: unit variants by name, the data
/// variants with their fields nested.
struct TimeGridOff {};
struct TimeGridSeconds {
    double seconds = 0.0;
};
struct TimeGridBar {};
struct TimeGridNote {
    std::uint32_t division = 0;
    bool triplet = false;
};
struct TimeGridAuto {};
using TimeGridForm = std::variant<TimeGridOff, TimeGridSeconds, TimeGridBar, TimeGridNote, TimeGridAuto>;

}  // namespace zandrel_vocrest_model::prefs_json

template <>
struct zandrel_vocrest_json::Variant<zandrel_vocrest_model::prefs_json::TimeGridForm> {
    static constexpr std::string_view name = "TimeGrid";
    static constexpr std::array names{"off", "seconds", "bar", "note", "auto"};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::prefs_json::TimeGridSeconds> {
    using T = zandrel_vocrest_model::prefs_json::TimeGridSeconds;
    static constexpr std::string_view name = "variant TimeGrid::Seconds";
    static constexpr std::string_view expected = "struct variant TimeGrid::Seconds";
    static constexpr std::string_view unit_expected = expected;
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(field("seconds", &T::seconds).required());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::prefs_json::TimeGridNote> {
    using T = zandrel_vocrest_model::prefs_json::TimeGridNote;
    static constexpr std::string_view name = "variant TimeGrid::Note";
    static constexpr std::string_view expected = "struct variant TimeGrid::Note";
    static constexpr std::string_view unit_expected = expected;
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        field_list(field("division", &T::division).required(), field("triplet", &T::triplet).required());
};

/// Unit variants as strings ("off", "bar", "auto"; {"bar": null} is read too), data variants as
/// an object with the variant's name as its one key: {"seconds": {"seconds": 0.5}},
/// {"note": {"division": 8, "triplet": false}}.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::TimeGrid> {
    using T = zandrel_vocrest_model::TimeGrid;
    static constexpr std::string_view name = "TimeGrid";
    static constexpr std::string_view description = "The Time Grid setting.";
    static Result<T> from_value(const Value& value);
    static Result<T> from_text(TextReader& reader);
    static Value to_value(const T& grid);
    static void write(TextWriter& writer, const T& grid);
    static Value schema(SchemaBuilder& builder);
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::DocumentPrefs> {
    using T = zandrel_vocrest_model::DocumentPrefs;
    static constexpr std::string_view name = "DocumentPrefs";
    static constexpr std::string_view description = "Document preferences that belong to the project file.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("pitch_snap", &T::pitch_snap), field("time_grid", &T::time_grid),
        field("default_algorithm", &T::default_algorithm), field("monitor_when_editing", &T::monitor_when_editing),
        field("show_replace_ranges", &T::show_replace_ranges), field("undo_levels", &T::undo_levels).usize(),
        field("pitch_naming", &T::pitch_naming).describe("How note centers are named and corrected."),
        field("seed", &T::seed).describe("Seed for Add Random Deviations and every random source in the render."),
        field("transfer_path", &T::transfer_path)
            .describe("Set Path for Transfers: where this project's transfer takes are written (None: the default "
                      "transfer folder)."),
        field("scale_locked", &T::scale_locked)
            .describe("Lock Tuning and Mode (Mode Ruler menu): commands that edit the degrees of the scale refuse "
                      "while this is on."),
        field("notes_reflect", &T::notes_reflect)
            .describe("Notes Reflect Scale Changes (Scale Ruler menu): none, tuning, or tuning_and_mode."),
        field("editing_mix", &T::editing_mix)
            .skip_if([](const float& mix) { return mix == 0.0f; })
            .no_schema_default()
            .describe("The Editing Mix Fader, -1 to 1 (Track Inspector): saved with the project. Zero is not "
                      "written to the file."));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::DocumentPrefs>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::DocumentPrefs> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::DocumentPrefs>;
