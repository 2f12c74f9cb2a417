// selection.same_beat_all_bars: every note at a selected note's position in the bar.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/selection.h"

namespace zandrel_vocrest_commands::cmd_selection {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

namespace {

// Adds the source origin to the note's edited start, turns that sample into a beat and keeps only
// the beat within its bar. Dropping the bar number is what lets notes of different bars compare
// equal.
double position_in_bar(const Document& document, const Note& note, std::int64_t origin) {
    const double sample = static_cast<double>(zandrel_vocrest_model::add_positions(origin, note.edited_span().start));
    return document.time_signatures.beat_to_bar(document.tempo.sample_to_beat(sample)).beat;
}

CmdResult<Value> same_beat(Session& session, NoArgs) {
    const Document& document = session.document;
    std::vector<double> positions;
    // Ids that name no note are skipped, so the error below also answers a selection in which no
    // id is found.
    for (std::uint64_t id : document.selection)
        if (auto found = document.find_note(id))
            positions.push_back(position_in_bar(document, *found->note, document.source_origin(found->source)));
    if (positions.empty()) return failed("nothing selected");
    // lower_bound below needs ascending order.
    std::sort(positions.begin(), positions.end());
    return replace(session.document, in_document_order(document, [&](const Note& note, std::int64_t origin) {
                       const double p = position_in_bar(document, note, origin);
                       // The nearest collected positions lie on either side of p.
                       auto above = std::lower_bound(positions.begin(), positions.end(), p);
                       // `above` is the first position not less than p. With positions 1.0 and
                       // 3.0, p = 2.9 matches 3.0 at a distance of 0.1; a distance of exactly
                       // 0.125 does not match.
                       if (above != positions.end() && std::fabs(*above - p) < 0.125) return true;
                       // The neighbour below: p = 1.1 is too far from 3.0 but matches 1.0. The
                       // begin() check keeps the step back inside the vector.
                       if (above != positions.begin() && std::fabs(*(above - 1) - p) < 0.125) return true;
                       return false;
                   }));
}

}  // namespace

CommandSpec row_same_beat_all_bars() {
    return command<NoArgs>({.name = "selection.same_beat_all_bars",
                            .doc = "Select Same Beat in All Bars.",
                            .body = same_beat});
}

}  // namespace zandrel_vocrest_commands::cmd_selection
