// note.quantize_time: note starts snapped to the time grid.
#include <cmath>
#include <set>

#include "common/timing.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace {

// Moves note starts toward the time grid by a chosen share of their distance to it. The record
// declares a range of 0 to 100 for the strength; quantize_time then takes the resolved ids in
// order, works out an intended position and its grid line, and passes the resulting shift to
// shift_edges. Later notes are computed on a document that earlier shifts have changed, so the
// order of the ids can matter.
struct QuantizeOne {
    selector::SelectText select;
    double intensity_pct = 100.0;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_note

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_note::QuantizeOne> {
    using T = zandrel_vocrest_commands::cmd_note::QuantizeOne;
    static constexpr std::string_view name = "QuantizeOne";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select),
        field("intensity_pct", &T::intensity_pct).range(0, 100).describe("Quantize strength in percent (100 snaps fully)."));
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

CmdResult<Value> quantize_time(Session& session, QuantizeOne args) {
    auto ids = frame::resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    Document& document = session.document;
    // Each note snaps on the document as the notes before it left it.
    for (std::uint64_t id : *ids) {
        const auto found = document.find_note(id);
        if (!found) return invalid_args("no note");
        const Note& note = *found->note;
        // An assigned starting point takes precedence; the onset is used only when none is set.
        const std::int64_t point = note.edits.assignment.starting_point.value_or(note.onset());
        // The point counts from the source's origin, so the origin is added to reach the position
        // the grid is asked about. Origin 1000, point 500 and a start delta of -20 give 1480.
        const double intended = static_cast<double>(document.source_origin(found->source)) +
                                static_cast<double>(point) + static_cast<double>(note.edits.time.start_delta);
        const double line = util::grid_snap(document, intended);
        // With a line at 1600 and an intended position of 1480, 50 percent gives a delta of 60 and
        // 100 percent gives 120. A line before the intended position gives a negative delta.
        const auto delta = numeric::round_to<std::int64_t>((line - intended) * args.intensity_pct / 100.0);
        shift_edges(document.sources, {.note = id, .delta = delta, .start = true, .end = true});
    }
    return util::changed(*ids);
}

}  // namespace

CommandSpec row_quantize_time() {
    return command<QuantizeOne>({.name = "note.quantize_time",
                                 .doc = "Snap note starts to the time grid (double click with the Time Tool). "
                                        "`intended` snaps to the intended note position.",
                                 .body = quantize_time, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
