// note.set_separation_type: soft or hard separations before notes.
#include <optional>
#include <string>

#include "common/frame.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace {

// Switches the separation before the selected notes between soft and hard. The kind arrives as
// text and is checked before the selector is resolved, so a bad word is reported first. It then
// either sets one value on the notes or, when omitted, flips each note from its own state.
struct SepType {
    selector::SelectText select;
    std::optional<std::string> kind;   // "soft", "hard"; none toggles
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_note

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_note::SepType> {
    using T = zandrel_vocrest_commands::cmd_note::SepType;
    static constexpr std::string_view name = "SepType";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select),
        field("kind", &T::kind).describe("\"soft\" or \"hard\"; omitted toggles."));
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

CmdResult<Value> set_separation_type(Session& session, SepType args) {
    std::optional<Separation> kind;   // none: toggle
    // The comparison is exact, so "Soft" with a capital is refused like an unknown word. The
    // record takes any string here, which makes this the place where the words are checked.
    if (args.kind) {
        if (*args.kind == "soft") kind = Separation::soft;
        else if (*args.kind == "hard") kind = Separation::hard;
        else return invalid_args("bad kind " + *args.kind);
    }
    auto ids = frame::resolve_some(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    return frame::each_note(session, *ids, [&](Note& note) {
        // A note without a separation stays without one. Without this return a given kind would
        // create a separation, and the toggle would turn none into soft, as it maps whatever is
        // not soft to soft.
        if (note.separation_before == Separation::none) return;
        // The toggle looks at each note alone, so a selection of one soft and one hard note ends
        // as one hard and one soft.
        if (kind) note.separation_before = *kind;
        else note.separation_before = note.separation_before == Separation::soft ? Separation::hard : Separation::soft;
    });
}

}  // namespace

CommandSpec row_set_separation_type() {
    return command<SepType>({.name = "note.set_separation_type",
                             .doc = "Set the separation before notes to soft or hard (Separation Type Tool).",
                             .body = set_separation_type, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
