// The note family: pitch, formant, level, fade, transition and separation edits of notes.
// Every body takes the session and its decoded argument record, changes the document's notes
// in place (raising each changed note's revision) and answers a JSON object; none renders,
// locks or starts a thread. Selector-driven commands read `select` ("selected" when absent).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_model/note.h"

namespace zandrel_vocrest_commands::cmd_note {

/// The selector argument most note commands share.
struct Select {
    std::optional<std::string> select;
};
struct SetPitch {
    std::optional<std::string> select;
    std::optional<std::string> name;
    std::optional<float> cents;
    std::optional<float> semitones;
    std::optional<float> offset_cents;
};
struct QuantizePitch {
    std::optional<std::string> select;
    bool keep_offset = false;
};
struct CurveScale {
    std::optional<std::string> select;
    std::optional<float> modulation_pct;
    std::optional<float> drift_pct;
    bool relative = false;
};
/// The steepness of a pitch, formant or amplitude transition into each note.
struct Steepness {
    std::optional<std::string> select;
    float steepness_pct = 0.0f;
};
/// A formant offset, gain or sibilant balance: set, or added with `relative`.
struct Amount {
    std::optional<std::string> select;
    float value = 0.0f;
    bool relative = false;
};
struct Mute {
    std::optional<std::string> select;
    std::optional<bool> muted;   // none toggles each note
};
struct FadeArgs {
    std::optional<std::string> select;
    std::optional<zandrel_vocrest_model::Fade> fade_in;
    std::optional<zandrel_vocrest_model::Fade> fade_out;
    bool discard = false;
};
struct SeparateArgs {
    std::optional<std::uint64_t> note;
    std::optional<std::int64_t> position;
    std::optional<double> seconds;
    std::optional<bool> hard;
};
struct SepType {
    std::optional<std::string> select;
    std::optional<std::string> kind;   // "soft", "hard"; none toggles
};

/// The reference offset R in cents of the document's reference pitch (0 at 440 Hz).
float ref_offset(const zandrel_vocrest_model::Document& document);
/// The pitch to which a note at `pitch_cents` starting at `beat` snaps under the document's
/// snap mode, with the session's floor tolerance; `ascending` filters scale degrees by
/// direction (none: no filter).
float snap_target(const Session& session, std::optional<bool> ascending, float pitch_cents, double beat);
/// The tempo-map beat of the note's edited start on the project timeline.
double note_beat(const zandrel_vocrest_model::Document& document, const zandrel_vocrest_model::Note& note);

CmdResult<Value> set_pitch(Session& session, SetPitch args);
CmdResult<Value> quantize_pitch(Session& session, QuantizePitch args);
CmdResult<Value> set_curve_scale(Session& session, CurveScale args);
CmdResult<Value> set_pitch_transition(Session& session, Steepness args);
CmdResult<Value> set_formant(Session& session, Amount args);
CmdResult<Value> set_formant_transition(Session& session, Steepness args);
CmdResult<Value> set_gain(Session& session, Amount args);
CmdResult<Value> mute(Session& session, Mute args);
CmdResult<Value> set_amplitude_transition(Session& session, Steepness args);
CmdResult<Value> fade(Session& session, FadeArgs args);
CmdResult<Value> set_sibilant_balance(Session& session, Amount args);
/// {"left": id, "right": new id}
CmdResult<Value> separate(Session& session, SeparateArgs args);
/// {"created": [new ids]}
CmdResult<Value> separate_as_trills(Session& session, Select args);
/// {"merged": id}
CmdResult<Value> merge(Session& session, Select args);
CmdResult<Value> set_separation_type(Session& session, SepType args);
CmdResult<Value> delete_notes(Session& session, Select args);

/// The family's sixteen entries, in table order.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_note

// ---- JSON records -------------------------------------------------------------

namespace zandrel_vocrest_json {

template <>
struct Record<zandrel_vocrest_commands::cmd_note::Select> {
    using T = zandrel_vocrest_commands::cmd_note::Select;
    static constexpr std::string_view name = "Select";
    static constexpr std::string_view description = "Selector argument shared by most commands.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        std::make_tuple(field("select", &T::select).describe("Note selector; omitted means the current selection."));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_note::SetPitch> {
    using T = zandrel_vocrest_commands::cmd_note::SetPitch;
    static constexpr std::string_view name = "SetPitch";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("select", &T::select),
        field("name", &T::name).describe("Absolute target as a note name, e.g. \"C#4\"."),
        field("cents", &T::cents)
            .describe("Absolute target in cents above MIDI 0 (6000 is C4 at the reference pitch)."),
        field("semitones", &T::semitones).describe("Relative move in semitones."),
        field("offset_cents", &T::offset_cents).describe("Relative move in cents."));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_note::QuantizePitch> {
    using T = zandrel_vocrest_commands::cmd_note::QuantizePitch;
    static constexpr std::string_view name = "QuantizePitch";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("select", &T::select),
        field("keep_offset", &T::keep_offset).describe("Keep the note's offset from the grid (Alt double click)."));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_note::CurveScale> {
    using T = zandrel_vocrest_commands::cmd_note::CurveScale;
    static constexpr std::string_view name = "CurveScale";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        std::make_tuple(field("select", &T::select), field("modulation_pct", &T::modulation_pct),
                        field("drift_pct", &T::drift_pct), field("relative", &T::relative));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_note::Steepness> {
    using T = zandrel_vocrest_commands::cmd_note::Steepness;
    static constexpr std::string_view name = "Steepness";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("select", &T::select),
        field("steepness_pct", &T::steepness_pct)
            .required()
            .describe("Steepness in percent, -100 (softer) to 100 (steeper); 0 restores the original."));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_note::Amount> {
    using T = zandrel_vocrest_commands::cmd_note::Amount;
    static constexpr std::string_view name = "Amount";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("select", &T::select), field("value", &T::value).required(),
                                                   field("relative", &T::relative));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_note::Mute> {
    using T = zandrel_vocrest_commands::cmd_note::Mute;
    static constexpr std::string_view name = "Mute";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("select", &T::select), field("muted", &T::muted));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_note::FadeArgs> {
    using T = zandrel_vocrest_commands::cmd_note::FadeArgs;
    static constexpr std::string_view name = "FadeArgs";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        std::make_tuple(field("select", &T::select), field("fade_in", &T::fade_in), field("fade_out", &T::fade_out),
                        field("discard", &T::discard).describe("Remove both fades (Discard Fades)."));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_note::SeparateArgs> {
    using T = zandrel_vocrest_commands::cmd_note::SeparateArgs;
    static constexpr std::string_view name = "SeparateArgs";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("note", &T::note).describe("The note to separate. Omitted when `seconds` names the position."),
        field("position", &T::position).describe("Position in source samples where the separation goes."),
        field("seconds", &T::seconds)
            .describe("Position in source seconds; the note that contains it is separated there (a recipe cannot "
                      "know note ids)."),
        field("hard", &T::hard)
            .describe("Separation type; default soft when the curve is continuous there, hard otherwise."));
};
template <>
struct Record<zandrel_vocrest_commands::cmd_note::SepType> {
    using T = zandrel_vocrest_commands::cmd_note::SepType;
    static constexpr std::string_view name = "SepType";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("select", &T::select), field("kind", &T::kind).describe("\"soft\" or \"hard\"; omitted toggles."));
};

}  // namespace zandrel_vocrest_json
