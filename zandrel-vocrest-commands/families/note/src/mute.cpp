// note.mute: notes muted, unmuted or toggled.
#include <optional>

#include "common/frame.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace {

// Sets, clears or flips the muted flag on the selected notes. The record describes how the
// command's arguments map onto Mute, row_mute ties the command name to its body, and mute resolves
// the selection before it hands one lambda to frame::each_note. Omitting `muted` is a request of
// its own, which is why the field is optional rather than a plain bool.
struct Mute {
    selector::SelectText select;
    std::optional<bool> muted;   // none toggles each note
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_note

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_note::Mute> {
    using T = zandrel_vocrest_commands::cmd_note::Mute;
    static constexpr std::string_view name = "Mute";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select), field("muted", &T::muted));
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

CmdResult<Value> mute(Session& session, Mute args) {
    auto ids = frame::resolve_some(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    // The toggle is decided per note, not once for the selection: with `muted` omitted, flags of
    // true and false become false and true. With a value given, both notes end at that value.
    return frame::each_note(session, *ids,
                            [&](Note& note) { note.edits.muted = args.muted ? *args.muted : !note.edits.muted; });
}

}  // namespace

CommandSpec row_mute() {
    return command<Mute>({.name = "note.mute",
                          .doc = "Mute or unmute notes (Amplitude Tool double click, Note Off). `muted` omitted "
                                 "toggles.",
                          .body = mute, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
