// note.move: notes moved in time; touching neighbours stretch to stay connected.
#include <set>

#include "common/timing.h"
#include "zandrel_vocrest_math/numeric.h"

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

// Shifts the notes one by one through `shift_edges`, which also drags touching neighbours. When
// both sides of a shared edge are selected, that edge must be moved by one of them only.
CmdResult<Value> move_notes(Session& session, Delta args) {
    auto ids = frame::resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    if (ids->empty()) return failed("no notes selected");
    Document& document = session.document;
    // Fixed before the loop, because each shift changes the edited starts that the anchor is taken
    // from.
    auto delta = delta_samples(document, args, earliest_start(document, *ids));
    if (!delta) return cmd_fail(std::move(delta).error());
    // A start shared with another selected note's end moves with that end, once. The analysed
    // ends are taken before anything moves (spans never change here).
    std::set<std::tuple<std::uint32_t, std::int64_t, std::uint64_t>> ends;   // source, end, id
    for (std::uint64_t id : *ids)
        if (const auto found = document.find_note(id)) ends.insert({found->source, found->note->span.end, id});
    auto carried = [&](std::uint32_t source, std::int64_t start, std::uint64_t id) {
        // Ids are unsigned, so 0 sorts first and the search lands on the first end at this source
        // and position.
        auto at = ends.lower_bound({source, start, 0});
        // The note's own entry is ignored, or a note of no length would count as carrying its own
        // start.
        for (; at != ends.end() && std::get<0>(*at) == source && std::get<1>(*at) == start; ++at)
            if (std::get<2>(*at) != id) return true;
        return false;
    };
    for (std::uint64_t id : *ids) {
        // Looked up afresh each time, since earlier shifts have edited the document.
        const auto found = document.find_note(id);
        if (!found) continue;
        // Take spans 0..100 and 100..200, both selected, with a delta of 10. The first note moves
        // its start and end and pulls the second's start along; the second then moves only its
        // end. Without this test the shared edge would move by 20.
        const bool start = !carried(found->source, found->note->span.start, id);
        shift_edges(document.sources, {.note = id, .delta = *delta, .start = start, .end = true});
    }
    return util::changed(*ids);
}

}  // namespace

CommandSpec row_move() {
    return command<Delta>({.name = "note.move",
                           .doc = "Move notes in time by a delta (samples, seconds or beats). Touching neighbours "
                                  "stretch to stay connected.",
                           .body = move_notes, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
