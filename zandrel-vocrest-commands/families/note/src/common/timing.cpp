// The timing rules the commands share: deltas in samples, moving note edges with their
// touching neighbours, the edge repair pass and the time grid.
#include "common/timing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::add_positions;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::Source;
using zandrel_vocrest_model::TimeGrid;

namespace {

// Compares analysed spans, not edited ones, so two notes stay neighbours however far their edits
// have moved.
bool touches(const Note& before, const Note& after) { return before.span.end == after.span.start; }

}  // namespace

// One forward pass is enough to pass a push along: each note is settled before its end is used to
// place the next. At 48000 Hz the shortest length is 48 samples, so a note edited to 1000..1010 is
// stretched to 1048, and a next note starting at 1020 is moved to 1048, then has its own length
// tested in turn.
void repair_edges(Source& source) {
    const std::int64_t shortest = source.sample_rate / 1000;
    // However many moves add up, a delta stays within the minute the render takes.
    const auto bound = numeric::round_to<std::int64_t>(max_move_seconds * std::max<std::uint32_t>(source.sample_rate, 1));
    const auto hold = [bound](std::int64_t& delta) { delta = std::clamp(delta, -bound, bound); };
    auto& notes = source.notes.edit();
    for (std::size_t k = 0; k < notes.size(); ++k) {
        Note& note = notes[k];
        hold(note.edits.time.start_delta);
        hold(note.edits.time.end_delta);
        for (auto& handle : note.edits.time.handles) hold(handle.delta);
        // Read after the deltas are held, because holding them can change the edited length.
        const auto edited = note.edited_span();
        if (edited.end - edited.start < shortest)
            note.edits.time.end_delta = add_positions(edited.start, shortest) - note.span.end;
        if (k + 1 == notes.size()) continue;
        Note& next = notes[k + 1];
        // The span is read again, since the lengthening above may have moved the end.
        const std::int64_t end = note.edited_span().end;
        if (next.edited_span().start < end) next.edits.time.start_delta = end - next.span.start;
    }
}

// Only a beat delta uses `anchor`, because the length of a beat depends on where the tempo map is
// read. At a steady 120 BPM and 48000 Hz, one beat gives 24000 samples.
CmdResult<std::int64_t> delta_samples(const Document& document, const Delta& args, double anchor) {
    if (args.samples) return *args.samples;
    const double rate = document.sample_rate;
    if (args.seconds) return numeric::round_to<std::int64_t>(*args.seconds * rate);
    if (args.beats) {
        // Measured at the anchor, so every note of the command moves by the same samples.
        const double beat = document.tempo.sample_to_beat(anchor);
        return numeric::round_to<std::int64_t>(document.tempo.beat_to_sample(beat + *args.beats) - anchor);
    }
    return invalid_args("give samples, seconds or beats");
}

void shift_edges(std::vector<Source>& sources, const EdgeShift& shift) {
    for (Source& source : sources) {
        const auto index = source.notes.index_of(shift.note);
        if (!index) continue;
        auto& notes = source.notes.edit();
        const std::size_t k = *index;
        Note& note = notes[k];
        if (shift.start) {
            note.edits.time.start_delta = add_positions(note.edits.time.start_delta, shift.delta);
            // The shared edge belongs to both notes, so both deltas grow by the same amount. With
            // spans 0..100 and 100..200, moving the second note's start by 10 also adds 10 to the
            // first note's end delta.
            if (k > 0 && touches(notes[k - 1], note)) {
                Note& before = notes[k - 1];
                before.edits.time.end_delta = add_positions(before.edits.time.end_delta, shift.delta);
                ++before.revision;
            }
        }
        if (shift.end) {
            note.edits.time.end_delta = add_positions(note.edits.time.end_delta, shift.delta);
            if (k + 1 < notes.size() && touches(note, notes[k + 1])) {
                Note& after = notes[k + 1];
                after.edits.time.start_delta = add_positions(after.edits.time.start_delta, shift.delta);
                ++after.revision;
            }
        }
        // Only the named note is marked manual; neighbours that were dragged along get a new
        // revision but no mark.
        note.edits.time.manual = true;
        ++note.revision;
        // Repair waits until both edges have moved. Run between them, it could stretch a note that
        // is only briefly too short.
        repair_edges(source);
        return;
    }
}


// The result points into `document.sources` and the note list, so look it up again after notes are
// inserted or removed.
std::optional<Place> place_of(Document& document, std::uint64_t id) {
    for (Source& source : document.sources)
        if (const auto index = source.notes.index_of(id)) return Place{&source, *index};
    return std::nullopt;
}

double earliest_start(const Document& document, const std::vector<std::uint64_t>& ids) {
    // Infinity is the neutral start for a minimum, and it remains when no id is found.
    double anchor = std::numeric_limits<double>::infinity();
    for (std::uint64_t id : ids) {
        if (const auto found = document.find_note(id)) {
            // Note spans count from their source's origin, so the origin is added before notes of
            // different sources are compared: origin 1000 and start 200 give 1200.
            const double start = static_cast<double>(document.source_origin(found->source)) +
                                 static_cast<double>(found->note->edited_span().start);
            anchor = std::min(anchor, start);
        }
    }
    return anchor;
}

std::int64_t seconds_to_samples(const Document& document, double seconds) {
    return numeric::round_to<std::int64_t>(seconds * static_cast<double>(document.sample_rate));
}

}  // namespace zandrel_vocrest_commands::cmd_note
