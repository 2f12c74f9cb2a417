// note.quantize_pitch: notes snapped to the nearest allowed pitch of the snap mode.
#include <utility>

#include "common/frame.h"
#include "zandrel_vocrest_commands/pitch_snap.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace {

struct QuantizePitch {
    selector::SelectText select;
    bool keep_offset = false;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_note

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_note::QuantizePitch> {
    using T = zandrel_vocrest_commands::cmd_note::QuantizePitch;
    static constexpr std::string_view name = "QuantizePitch";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select),
        field("keep_offset", &T::keep_offset).describe("Keep the note's offset from the grid (Alt double click)."));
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
// The pitch to which a note at `pitch_cents` starting at `beat` snaps under the document's
// snap mode, with the session's floor tolerance; `ascending` filters scale degrees by
// direction (none: no filter).
// The tempo-map beat of the note's edited start on the project timeline.
double note_beat(const zandrel_vocrest_model::Document& document, const Note& note) {
    return util::note_beat(document, note);
}

// The reference offset R in cents of the document's reference pitch (0 at 440 Hz).
// The pitch to which a note at `pitch_cents` starting at `beat` snaps under the document's
// snap mode, with the session's floor tolerance; `ascending` filters scale degrees by
// direction (none: no filter).
float snap_target(const Session& session, std::optional<bool> ascending, float pitch_cents, double beat) {
    return util::snap_pitch(session.document,
                            {.pitch_cents = pitch_cents,
                             .beat = beat,
                             .ascending = ascending,
                             .floor_tolerance_cents = session.settings().macros.floor_tolerance_cents});
}

CmdResult<Value> quantize_pitch(Session& session, QuantizePitch args) {
    auto ids = frame::resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    // Every target is found on the document as it was, before any note moves.
    struct Target {
        std::uint64_t id;
        float cents;
    };
    std::vector<Target> targets;
    for (std::uint64_t id : *ids) {
        const auto found = session.document.find_note(id);
        if (!found) continue;
        const Note& note = *found->note;
        const float centre = note.analysed.centre_cents;
        const float pitch = note.edited_centre_cents();
        const double beat = note_beat(session.document, note);
        float target = snap_target(session, std::nullopt, pitch, beat);
        if (args.keep_offset) {
            // The analysed centre's own distance from its grid pitch rides on the snapped pitch,
            // so a note sung a little sharp stays that much sharp of its new grid pitch.
            target += centre - snap_target(session, std::nullopt, centre, beat);
        }
        targets.push_back({id, target});
    }
    for (const Target& t : targets) {
        Note* note = session.document.find_note_mut(t.id);
        note->edits.pitch_offset_cents = t.cents - note->analysed.centre_cents;
        note->edits.pitch_manual = true;
        ++note->revision;
    }
    return util::changed(*ids);
}

}  // namespace

CommandSpec row_quantize_pitch() {
    return command<QuantizePitch>({.name = "note.quantize_pitch",
                                   .doc = "Snap notes to the nearest allowed pitch under the current snap mode "
                                          "(double click with the Pitch Tool). `keep_offset` keeps the cents offset "
                                          "(Alt).",
                                   .body = quantize_pitch, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
