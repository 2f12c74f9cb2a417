// note.set_attack_speed: the Attack Speed of notes.
#include "common/frame.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace {

// Sets one Attack Speed percentage on the selected notes in two passes. The record reads the
// arguments and refuses a missing value or one outside -100 to 100. The body then resolves the
// selector, checks each note, and writes only once all of them have passed. One note on a
// Universal source therefore refuses the whole command instead of leaving part of the selection
// edited.
struct Attack {
    selector::SelectText select;
    float value = 0.0f;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_note

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_note::Attack> {
    using T = zandrel_vocrest_commands::cmd_note::Attack;
    static constexpr std::string_view name = "Attack";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select), field("value", &T::value).required().range(-100, 100));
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

CmdResult<Value> set_attack_speed(Session& session, Attack args) {
    auto ids = frame::resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    Document& document = session.document;
    // Every note is checked before any changes.
    for (std::uint64_t id : *ids) {
        const auto found = document.find_note(id);
        if (!found) return invalid_args("no note " + std::to_string(id));
        const Source* source = document.source(found->source);
        // A note whose source is not found passes this check; only a source known to be Universal
        // refuses.
        if (source != nullptr && source->algorithm == Algorithm::universal)
            return failed("Attack Speed is not available with the Universal algorithm");
    }
    // resolve lets an empty selection through, so it is turned into an error here. The loop above
    // does nothing for an empty list.
    if (ids->empty()) return failed("no notes selected");
    const float value = args.value;
    for (std::uint64_t id : *ids) {
        // The pointer is used without a null check because the first pass found each of these ids
        // and nothing in between removes a note.
        Note* note = document.find_note_mut(id);
        note->edits.time.attack_speed_pct = value;
        // Raised by hand, since this loop writes to the notes directly and does not go through
        // frame::each_note.
        ++note->revision;
    }
    return util::changed(*ids);
}

}  // namespace

CommandSpec row_set_attack_speed() {
    return command<Attack>({.name = "note.set_attack_speed",
                            .doc = "Set Attack Speed in percent (-100 slower to 100 faster). Not available with "
                                   "Universal.",
                            .body = set_attack_speed, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
