// assign.activate: notes activated or deactivated (a deactivated note becomes potential).
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "common/assign_common.h"
#include "zandrel_vocrest_analysis/centre.h"
#include "zandrel_vocrest_analysis/drift.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/segment.h"
#include "zandrel_vocrest_analysis/track.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_commands/selector.h"
#include "zandrel_vocrest_commands/split.h"
#include "zandrel_vocrest_commands/util.h"

namespace zandrel_vocrest_commands::cmd_assign {

namespace {

// Two modes share these arguments. With `potential` set, `select` is not read and `active` must be
// true; without it, `active` is applied to the notes that `select` resolves to.
struct Activate {
    selector::SelectText select;
    bool active = false;
    std::optional<std::uint64_t> potential;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_assign

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_assign::Activate> {
    using T = zandrel_vocrest_commands::cmd_assign::Activate;
    static constexpr std::string_view name = "Activate";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select), field("active", &T::active).required(),
        field("potential", &T::potential)
            .describe("A potential note to activate (Activation Tool double click on a silhouette): the active note "
                      "it overlaps takes its pitch, and the note's old pitch becomes the potential note."));
};

namespace zandrel_vocrest_commands::cmd_assign {

using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::Source;

namespace {

// Finds the source that holds the potential note, picks the playing note of that source with the
// largest overlap in time, and exchanges the pitch data of the two. Both refusals come before the
// first write, so a failed call leaves the document as it was.
CmdResult<Value> activate_potential(Session& session, std::uint64_t potential) {
    auto& document = session.document;
    Source* owner = nullptr;
    std::size_t p_index = 0;
    for (auto& source : document.sources) {
        if (auto index = source.potential_notes.index_of(potential)) {
            owner = &source;
            p_index = *index;
            break;
        }
    }
    if (owner == nullptr) return invalid_args("no potential note " + std::to_string(potential));
    const auto span = owner->potential_notes[p_index].span;
    std::optional<std::size_t> best;
    std::int64_t best_overlap = 0;
    for (std::size_t i = 0; i < owner->notes.size(); ++i) {
        const Note& note = owner->notes[i];
        if (!util::plays_as_note(note)) continue;
        // The shared stretch, held at 0 when the spans don't meet: a potential note at 100 to 300
        // shares 50 with a note at 250 to 400, while one at 400 to 500 would give -100 and counts
        // as 0.
        const std::int64_t overlap =
            std::max<std::int64_t>(zandrel_vocrest_model::subtract_positions(std::min(span.end, note.span.end),
                                                                             std::max(span.start, note.span.start)),
                                   0);
        if (!best || overlap >= best_overlap) {   // ties go to the later note
            best = i;
            best_overlap = overlap;
        }
    }
    // The loop accepts its first candidate even at overlap 0, so a found `best` is not enough; the
    // overlap itself must be positive.
    if (!best || best_overlap <= 0) return failed("no active note under the potential note");
    Note& active = owner->notes.mut(*best);
    Note& alternative = owner->potential_notes.mut(p_index);
    // Just centre, curve and drift change places. Ids, spans and kinds stay put, so the potential
    // note remains in its list, now holding the old pitch, and a second call with the same id can
    // swap it back.
    std::swap(active.analysed.centre_cents, alternative.analysed.centre_cents);
    std::swap(active.analysed.curve, alternative.analysed.curve);
    std::swap(active.analysed.drift, alternative.analysed.drift);
    active.revision += 1;
    const std::uint64_t id = active.id;
    return util::changed(std::span<const std::uint64_t>(&id, 1));
}

// A potential note takes its own path and returns early; otherwise the flag is written to each
// resolved note.
CmdResult<Value> activate(Session& session, Activate args) {
    if (args.potential) {
        if (!args.active) return invalid_args("a potential note can only be activated");
        return activate_potential(session, *args.potential);
    }
    auto ids = selector::resolve_or_selected(session.document, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    if (ids->empty()) return failed("no notes selected");
    for (std::uint64_t id : *ids) {
        Note* note = session.document.find_note_mut(id);
        if (note == nullptr) continue;
        note->edits.assignment.activated = args.active;
        // A silent note keeps its kind, though the flag is still recorded in its edits; other
        // notes become active or potential.
        if (note->kind != NoteKind::silent) note->kind = args.active ? NoteKind::active : NoteKind::potential;
        note->revision += 1;
    }
    return util::changed(*ids);
}

}  // namespace

// The body writes straight to the document and does no undo bookkeeping of its own; the row asks
// for snapshot undo instead.
CommandSpec row_activate() {
    return command<Activate>({.name = "assign.activate",
                              .doc = "Activation Tool: activate or deactivate notes (a deactivated note becomes "
                                     "potential and is not played as a note).",
                              .body = activate, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_assign
