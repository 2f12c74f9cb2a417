// note.fade: fade in and fade out of notes, with hard separations around them.
#include <optional>
#include <unordered_set>

#include "common/frame.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace {

// The two fades are optional so that an omitted one can be told from one given with length 0:
// omitted leaves the note's fade alone, length 0 removes it.
struct FadeArgs {
    selector::SelectText select;
    std::optional<zandrel_vocrest_model::Fade> fade_in;
    std::optional<zandrel_vocrest_model::Fade> fade_out;
    // Takes precedence: when set, `fade_in` and `fade_out` are not looked at.
    bool discard = false;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_note

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_note::FadeArgs> {
    using T = zandrel_vocrest_commands::cmd_note::FadeArgs;
    static constexpr std::string_view name = "FadeArgs";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(
            zandrel_vocrest_commands::selector::select_field(&T::select), field("fade_in", &T::fade_in),
            field("fade_out", &T::fade_out),
                        field("discard", &T::discard).describe("Remove both fades (Discard Fades)."));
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

// A given fade is kept only with a positive length (0, negative and NaN remove it).
std::optional<Fade> kept(const Fade& fade) {
    if (fade.length > 0.0f) return fade;
    return std::nullopt;
}

// Changes soft only, so a separation of another kind keeps its value.
void harden(Note& note) {
    if (note.separation_before == Separation::soft) note.separation_before = Separation::hard;
}

// Edits the chosen notes first, then the notes that follow them, and raises the chosen notes'
// revisions last.
CmdResult<Value> fade(Session& session, FadeArgs args) {
    auto ids = frame::resolve_some(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    auto& document = session.document;
    // Discarding clears the fades but leaves the separations as they are, so ones hardened by an
    // earlier fade stay hard.
    if (args.discard) {
        return frame::each_note(session, *ids, [](Note& note) {
            note.edits.fade_in.reset();
            note.edits.fade_out.reset();
        });
    }
    for (std::uint64_t id : *ids) {
        Note* note = document.find_note_mut(id);
        // An id without a note is passed over, as `each_note` does, so the other notes still get
        // their fades.
        if (note == nullptr) continue;
        if (args.fade_in) {
            note->edits.fade_in = kept(*args.fade_in);
            // A fade into the note needs the note rendered on its own.
            harden(*note);
        }
        if (args.fade_out) note->edits.fade_out = kept(*args.fade_out);
    }
    // A separation is stored on the later of two notes, so a fade out has to write to the
    // follower, which need not be among the chosen notes.
    if (args.fade_out) {
        // A fade out of a note hardens the separation before the note that follows it.
        const std::unordered_set<std::uint64_t> chosen(ids->begin(), ids->end());
        for (auto& source : document.sources) {
            // Comparing `k + 1` with the size leaves out the last note, which has no follower, and
            // also copes with an empty list, where `size() - 1` would wrap around.
            for (std::size_t k = 0; k + 1 < source.notes.size(); ++k) {
                if (!chosen.contains(source.notes[k].id)) continue;
                // A follower that is not soft is left untouched, so its revision does not rise for
                // nothing.
                if (source.notes[k + 1].separation_before != Separation::soft) continue;
                Note& next = source.notes.mut(k + 1);
                next.separation_before = Separation::hard;
                ++next.revision;
            }
        }
    }
    // The callback is empty because the fades are already written; this call raises each chosen
    // note's revision and builds the answer. The first loop leaves the revisions alone so that
    // they are not counted twice.
    return frame::each_note(session, *ids, [](Note&) {});
}

}  // namespace

CommandSpec row_fade() {
    return command<FadeArgs>({.name = "note.fade",
                              .doc = "Set fade in and fade out of notes: length as a share of the note (0 to 1) and "
                                     "curve (-1 to 1). A fade makes the separations hard.",
                              .body = fade, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
