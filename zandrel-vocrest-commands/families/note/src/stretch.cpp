// note.stretch: the start or end edge of notes moved; touching neighbours follow.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "common/timing.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace {

// Moves one edge of each selected note by a number of samples. After the edge word is checked, the
// body handles the notes one by one: it finds the note's place, works out a delta from the factor,
// samples or seconds, may cut that delta to the room before the next note's onset, and hands it to
// shift_edges. The place is looked up anew for each id, so a later note is measured after the
// earlier ones have moved.
struct Stretch {
    selector::SelectText select;
    std::string edge;
    std::optional<std::int64_t> samples;
    std::optional<double> seconds;
    std::optional<double> factor;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_note

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_note::Stretch> {
    using T = zandrel_vocrest_commands::cmd_note::Stretch;
    static constexpr std::string_view name = "Stretch";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select),
        field("edge", &T::edge).required().describe("\"start\" or \"end\"."),
        field("samples", &T::samples)
            .range(-zandrel_vocrest_commands::cmd_note::max_move_samples, zandrel_vocrest_commands::cmd_note::max_move_samples),
        field("seconds", &T::seconds)
            .range(-zandrel_vocrest_commands::cmd_note::max_move_seconds, zandrel_vocrest_commands::cmd_note::max_move_seconds),
        field("factor", &T::factor)
            .range(0.05, 20)
            .describe("Scale the note length by this factor instead of a delta (end edge only)."));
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

CmdResult<Value> stretch(Session& session, Stretch args) {
    auto ids = frame::resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    const bool start_edge = args.edge == "start";
    // Checked before the loop, so a wrong word is refused before an edge moves. The selector is
    // resolved first, so its error wins over this one.
    if (!start_edge && args.edge != "end") return invalid_args("edge must be start or end, not " + args.edge);
    Document& document = session.document;
    for (std::uint64_t id : *ids) {
        const auto place = place_of(document, id);
        std::int64_t delta = 0;
        // When several amounts are given, the factor wins over samples and samples win over
        // seconds; they are not added up.
        if (args.factor) {
            const double length = place ? static_cast<double>(place->source->notes[place->index].edited_span().end -
                                                              place->source->notes[place->index].edited_span().start)
                                        : 0.0;
            // The factor applies to the length as edited so far. A note of 4800 samples with
            // factor 1.5 gets a delta of 2400, and with factor 0.5 a delta of -2400.
            delta = numeric::round_to<std::int64_t>(length * (*args.factor - 1.0));
        } else if (args.samples) {
            delta = *args.samples;
        } else if (args.seconds) {
            delta = seconds_to_samples(document, *args.seconds);
        } else {
            // The arguments are the same for each note, so this returns on the first pass, before
            // an edge has moved.
            return invalid_args("give samples, seconds or factor");
        }
        // Tested only now so that a call without an amount is still refused when the note is not
        // found. That is why the factor branch falls back to a length of 0.
        if (!place) continue;
        const auto& notes = place->source->notes;
        // Only an end edge that moves later can run into the next note. Start edges and shortening
        // moves skip this limit.
        if (!start_edge && delta > 0 && place->index + 1 < notes.size()) {
            // The next note's start never passes its onset.
            const Note& note = notes[place->index];
            const Note& next = notes[place->index + 1];
            // The limit holds for notes whose unedited spans touch, and only if the next onset
            // lies after that note's start.
            if (note.span.end == next.span.start && next.onset() > next.span.start) {
                // With a next start of 4800, a start_delta of 50 and an onset of 5000, the room is
                // 150, so a delta of 400 becomes 150. A start already past the onset gives a
                // negative room, which is raised to 0 so that a lengthening move cannot turn into
                // a shortening one.
                const std::int64_t room = next.onset() - (next.span.start + next.edits.time.start_delta);
                delta = std::min(delta, std::max<std::int64_t>(0, room));
            }
        }
        shift_edges(document.sources, {.note = id, .delta = delta, .start = start_edge, .end = !start_edge});
    }
    return util::changed(*ids);
}

}  // namespace

CommandSpec row_stretch() {
    return command<Stretch>({.name = "note.stretch",
                             .doc = "Move the start or end edge of notes in time; touching neighbours follow.",
                             .body = stretch, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
