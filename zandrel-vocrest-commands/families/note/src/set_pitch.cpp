// note.set_pitch: notes moved to a pitch, absolute or relative.
#include <optional>
#include <string>
#include <utility>

#include "common/frame.h"
#include "zandrel_vocrest_commands/pitch_snap.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace {

struct SetPitch {
    selector::SelectText select;
    std::optional<std::string> name;
    std::optional<float> cents;
    std::optional<float> semitones;
    std::optional<float> offset_cents;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_note

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_note::SetPitch> {
    using T = zandrel_vocrest_commands::cmd_note::SetPitch;
    static constexpr std::string_view name = "SetPitch";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select),
        field("name", &T::name).describe("Absolute target as a note name, e.g. \"C#4\"."),
        field("cents", &T::cents)
            .range(0, 12700)
            .describe("Absolute target in cents above MIDI 0 (6000 is C4 at the reference pitch)."),
        field("semitones", &T::semitones).range(-48, 48).describe("Relative move in semitones."),
        field("offset_cents", &T::offset_cents).range(-4800, 4800).describe("Relative move in cents."));
};

namespace zandrel_vocrest_commands::cmd_note {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Algorithm;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Fade;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::Separation;
using zandrel_vocrest_model::Source;
using zandrel_vocrest_model::TransitionShape;

namespace {

// The reference offset R in cents of the document's reference pitch (0 at 440 Hz).
float ref_offset(const zandrel_vocrest_model::Document& document) { return util::ref_offset(document); }

CmdResult<Value> set_pitch(Session& session, SetPitch args) {
    // The arguments are checked before the selector, so an argument error wins.
    std::optional<float> target;
    float delta = 0.0f;
    if (args.name) {
        const auto midi = zandrel_vocrest_math::units::parse_midi_name(*args.name);
        if (!midi) return invalid_args("bad note name " + *args.name);
        target = static_cast<float>(*midi) * 100.0f + ref_offset(session.document);
    } else if (args.cents) {
        target = *args.cents;
    } else if (args.semitones || args.offset_cents) {
        // A move of 0 is a move: the notes keep their pitch and are marked as set by hand.
        delta = args.semitones.value_or(0.0f) * 100.0f + args.offset_cents.value_or(0.0f);
    } else {
        return invalid_args("give name, cents, semitones or offset_cents");
    }
    auto ids = frame::resolve_some(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    return frame::each_note(session, *ids, [&](Note& note) {
        // Held within the moves rendering takes: repeated relative moves stop at the bound.
        constexpr float bound = zandrel_vocrest_model::max_pitch_shift_cents;
        const float offset = target ? *target - note.analysed.centre_cents : note.edits.pitch_offset_cents + delta;
        note.edits.pitch_offset_cents = numeric::clamp(offset, -bound, bound);
        note.edits.pitch_manual = true;
    });
}

}  // namespace

CommandSpec row_set_pitch() {
    return command<SetPitch>({.name = "note.set_pitch",
                              .doc = "Set the pitch of notes: absolute (`name` or `cents` above MIDI 0) or relative "
                                     "(`semitones`, `offset_cents`).",
                              .body = set_pitch, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
