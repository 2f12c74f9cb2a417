// The macro family: Correct Pitch, Quantize Time, Note Leveling and Random Deviations. Each
// macro writes note edits measured from the analysed note (so running it again replaces its
// earlier result), is undoable, and records its arguments in the document's applied macros.
// Bodies run on the thread that holds the session, start no threads and keep no state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/macro_config.h"

namespace zandrel_vocrest_commands::cmd_macro {

struct CorrectPitch {
    std::optional<std::string> select;
    float intensity_pct = 0.0f;
    float drift_pct = 0.0f;
    bool snap_to_chord_scale = false;
    bool include_manual = false;
    std::optional<std::string> tuning;
};

struct QuantizeTime {
    std::optional<std::string> select;
    std::string reference;
    std::optional<std::uint32_t> track;
    double intensity_pct = 0.0;
    bool include_manual = false;
    std::optional<double> limit_ms;
    bool use_project_tempo = false;
};

struct Level {
    std::optional<std::string> select;
    float raise_quiet_pct = 0.0f;
    float lower_loud_pct = 0.0f;
};

struct Random {
    std::optional<std::string> select;
    std::string kind;
    std::string amount;
    std::optional<std::uint64_t> seed;
};

/// The family's four entries, in table order.
std::vector<CommandSpec> specs();

/// Cents to add to a note's pitch offset so that its centre stays put once its drift is
/// reduced to `remaining_drift_pct` percent; 0 when re-centring does not apply (the macro
/// setting `recenter_below_pct` at or below the remaining percentage, or no stored frames).
float recentre_amount(const Session& session, const zandrel_vocrest_model::Note& note, float remaining_drift_pct);

/// A note value ("1/8", "1/8T", "1/16", ...) in beats; none for any other text and for a value
/// that is 0 or not finite ("1/0", "1/inf"), which no grid can be laid on.
std::optional<double> note_value(std::string_view text);

/// The project sample of a note's anchor (its analysed position, never its time edits).
double anchor_of(const Session& session, std::uint32_t source, const zandrel_vocrest_model::Note& note,
                 tuning_settings::QuantizeAnchor kind);

/// A requested new start delta for a note.
struct MoveRequest {
    std::uint64_t note = 0;
    std::int64_t start_delta = 0;
};

/// The new time deltas of one note.
struct PlannedMove {
    std::uint64_t note = 0;
    std::int64_t start_delta = 0;
    std::int64_t end_delta = 0;
    friend bool operator==(const PlannedMove&, const PlannedMove&) = default;
};

/// Every note whose time edits change when the requested notes move: a moved note keeps its
/// length unless it touches a moved next note, and an unmoved note that touches a moved
/// neighbour follows it, so touching notes keep touching. Source by source, in note order.
std::vector<PlannedMove> planned_moves(const zandrel_vocrest_model::Document& document,
                                       std::span<const MoveRequest> requests);

/// Writes the planned deltas (raising each note's revision), then tidies every source: notes
/// shorter than 1 ms are lengthened to 1 ms and a note that would start before the previous
/// note's end starts at that end (these repairs leave revisions alone).
void apply_moves(zandrel_vocrest_model::Document& document, std::span<const PlannedMove> moves);

}  // namespace zandrel_vocrest_commands::cmd_macro

// ---- JSON records -------------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_macro::CorrectPitch> {
    using T = zandrel_vocrest_commands::cmd_macro::CorrectPitch;
    static constexpr std::string_view name = "CorrectPitch";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("select", &T::select),
        field("intensity_pct", &T::intensity_pct).required().describe("Pitch Center correction, 0 to 100 percent."),
        field("drift_pct", &T::drift_pct).describe("Pitch Drift correction, 0 to 100 percent."),
        field("snap_to_chord_scale", &T::snap_to_chord_scale)
            .describe("Snap to the chord scale of the chord at each note instead of the project scale."),
        field("include_manual", &T::include_manual).describe("Also correct notes whose pitch was set by hand."),
        field("tuning", &T::tuning)
            .describe("The grid notes go to: `reference` (the project's reference pitch, the default), or "
                      "`recording` (the detected tuning of each note's source, so a recording tuned off 440 Hz "
                      "stays in tune with its accompaniment)."));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_macro::QuantizeTime> {
    using T = zandrel_vocrest_commands::cmd_macro::QuantizeTime;
    static constexpr std::string_view name = "QuantizeTime";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("select", &T::select),
        field("reference", &T::reference)
            .required()
            .describe("\"auto\", \"track\", or a note value like \"1/8\", \"1/8T\", \"1/16\"."),
        field("track", &T::track).describe("Reference track id when `reference` is \"track\"."),
        field("intensity_pct", &T::intensity_pct)
            .required()
            .describe("Strength of the quantize, 0 to 100 percent."),
        field("include_manual", &T::include_manual)
            .describe("Also move notes whose timing was set by hand."),
        field("limit_ms", &T::limit_ms)
            .describe("Caps any move at this many milliseconds; no cap is applied by default."),
        field("use_project_tempo", &T::use_project_tempo)
            .describe("Use the project's tempo map as it is, whatever its origin, instead of the rhythm of each "
                      "source's notes."));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_macro::Level> {
    using T = zandrel_vocrest_commands::cmd_macro::Level;
    static constexpr std::string_view name = "Level";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("select", &T::select),
        field("raise_quiet_pct", &T::raise_quiet_pct).required().describe("Make quiet notes louder, 0 to 100 percent."),
        field("lower_loud_pct", &T::lower_loud_pct).required().describe("Make loud notes quieter, 0 to 100 percent."));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_macro::Random> {
    using T = zandrel_vocrest_commands::cmd_macro::Random;
    static constexpr std::string_view name = "Random";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("select", &T::select), field("kind", &T::kind).required().describe("\"pitch\" or \"timing\"."),
        field("amount", &T::amount).required().describe("\"subtle\", \"moderate\" or \"drastic\"."),
        field("seed", &T::seed).describe("Seed; omitted uses the project seed (which then advances)."));
};
