/*
 * Holds the working parts that macros need to turn a wish into note edits: reading a note value as
 * beats, finding the pitch shift that drift reduction calls for, and moving note starts. Moving
 * takes two steps. planned_moves reads the document and works out start and end offsets without
 * changing anything, and apply_moves writes them and then repairs lengths and overlaps. Offsets
 * are measured from the analysed span of a note, so a new one replaces the old one instead of
 * adding to it.
 */
#include "common/macro_common.h"

#include <algorithm>
#include <cmath>

#include <span>
#include <unordered_map>

#include "zandrel_vocrest_analysis/anatomy.h"
#include "zandrel_vocrest_analysis/centre.h"
#include "zandrel_vocrest_commands/selector.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_macro {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::Source;
using zandrel_vocrest_model::add_positions;
using zandrel_vocrest_model::subtract_positions;

CmdResult<std::vector<std::uint64_t>> macro_targets(const Session& session, const std::optional<std::string>& select) {
    return selector::resolve_or_all(session.document, select);
}


bool has_frames(const Source& source) { return source.analysis && source.analysis->frames.size() > 0; }

// Rebuilds the note's pitch with the reduced drift, finds its centre again and returns the
// analysed centre minus the new one, in cents. The result is 0 when the remaining drift is at or
// above the setting, or when the note, its source or its frames are missing.
float recentre_amount(const Session& session, const Note& note, float remaining_drift_pct) {
    if (session.settings().macros.recenter_below_pct <= remaining_drift_pct) return 0.0f;
    const auto found = session.document.find_note(note.id);
    if (!found) return 0.0f;
    const Source* source = session.document.source(found->source);
    if (source == nullptr || !has_frames(*source)) return 0.0f;
    const auto& frames = source->analysis->frames;
    const std::size_t start = static_cast<std::size_t>(note.analysed.frame_start);
    // The sizes are unsigned, so the comparison comes first; a plain subtraction would wrap to a
    // huge number when the note starts past the last frame.
    const std::size_t available = frames.size() > start ? frames.size() - start : 0;
    const std::size_t levels_available = frames.rms.size() > start ? frames.rms.size() - start : 0;
    const std::size_t n = std::min({note.analysed.curve.size(), available, levels_available});
    const float centre = note.analysed.centre_cents;
    // The factor is what to add to a curve that still holds all its drift: 100 percent remaining
    // gives 0, 25 gives -0.75, and 0 gives -1, which takes the drift out.
    const float share = remaining_drift_pct / 100.0f - 1.0f;
    std::vector<float> pitch(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float drift = i < note.analysed.drift.size() ? note.analysed.drift[i] : 0.0f;
        pitch[i] = note.analysed.curve[i] + centre + drift * share;
    }
    const std::span<const float> levels = std::span<const float>(frames.rms).subspan(start, n);
    // Confidence may cover fewer frames than the levels do; the centre is then found with an empty
    // periodicity span.
    const std::span<const float> periodicity =
        start + n <= frames.confidence.size() ? std::span<const float>(frames.confidence).subspan(start, n)
                                              : std::span<const float>();
    const double period = frames.sample_rate == 0 ? 0.0 : static_cast<double>(frames.hop) / frames.sample_rate;
    if (!(period > 0.0)) return 0.0f;
    const auto& segment = session.settings().detect.segment;
    const auto anatomy = zandrel_vocrest_analysis::anatomy::note_anatomy(pitch, levels, period, segment.anatomy);
    const float recomputed = zandrel_vocrest_analysis::centre::centre_of_note({pitch, levels, periodicity, period},
                                                                             anatomy, segment.centre);
    return std::isfinite(recomputed) ? centre - recomputed : 0.0f;
}

// Gives the length in quarter-note beats: "1/4" is 1, "1/8" is 0.5, and "1/8T" is 0.5 * 2/3, a
// third of a beat. Text without the "1/" prefix or a readable number gives nullopt.
std::optional<double> note_value(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const double factor = text.back() == 'T' || text.back() == 't' ? 2.0 / 3.0 : 1.0;
    while (!text.empty() && (text.back() == 'T' || text.back() == 't')) text.remove_suffix(1);
    if (text.size() < 2 || text.substr(0, 2) != "1/") return std::nullopt;
    const auto divisor = util::parse_decimal(text.substr(2));
    if (!divisor) return std::nullopt;
    const double beats = factor * 4.0 / *divisor;
    // A grid of 0 beats (1/inf) or of infinitely many (1/0, 1/nan) has no lines to move to.
    if (!std::isfinite(beats) || beats == 0.0) return std::nullopt;
    return beats;
}

std::vector<PlannedMove> planned_moves(const Document& document, std::span<const MoveRequest> requests) {
    std::unordered_map<std::uint64_t, std::int64_t> planned;
    // If a note is requested twice, the later request wins. Ids that match no note have no effect.
    for (const MoveRequest& request : requests) planned[request.note] = request.start_delta;
    std::vector<PlannedMove> out;
    for (const auto& source : document.sources) {
        const auto& notes = source.notes;
        const std::size_t n = notes.size();
        const auto move_of = [&](std::size_t i) -> std::optional<std::int64_t> {
            const auto found = planned.find(notes[i].id);
            return found == planned.end() ? std::nullopt : std::optional(found->second);
        };
        // Touching means that the analysed spans meet exactly, whatever edits the notes already
        // carry.
        const auto touches_next = [&](std::size_t i) { return i + 1 < n && notes[i + 1].span.start == notes[i].span.end; };
        // A touching neighbour that moves takes this end along, so the join stays closed.
        // Otherwise a moved note keeps its edited length: offsets 10 and 30 with a move to 50 give
        // an end offset of 70. A note with neither keeps its end.
        const auto new_end = [&](std::size_t i) -> std::int64_t {
            const auto& time = notes[i].edits.time;
            const auto next_move = touches_next(i) ? move_of(i + 1) : std::nullopt;
            if (next_move) return *next_move;
            if (const auto move = move_of(i))
                return add_positions(subtract_positions(time.end_delta, time.start_delta), *move);
            return time.end_delta;
        };
        for (std::size_t i = 0; i < n; ++i) {
            const auto& time = notes[i].edits.time;
            std::int64_t start = time.start_delta;
            // A note that was not requested still gets a new start when the touching note before
            // it moves. With spans 0 to 100 and 100 to 200, moving the first by 10 puts both its
            // end and the second's start at 110, while the second's end stays at 200.
            if (const auto move = move_of(i)) start = *move;
            else if (i > 0 && touches_next(i - 1) && move_of(i - 1)) start = new_end(i - 1);
            const std::int64_t end = new_end(i);
            // Notes whose offsets come out the same are left out, so they get no new revision.
            if (start != time.start_delta || end != time.end_delta) out.push_back({notes[i].id, start, end});
        }
    }
    return out;
}

// All moves are written before the repair pass, which compares neighbours and so needs their final
// offsets.
void apply_moves(Document& document, std::span<const PlannedMove> moves) {
    for (const PlannedMove& move : moves) {
        Note* note = document.find_note_mut(move.note);
        if (note == nullptr) continue;
        note->edits.time.start_delta = move.start_delta;
        note->edits.time.end_delta = move.end_delta;
        note->revision += 1;
    }
    for (auto& source : document.sources) {
        const std::uint32_t rate = source.sample_rate != 0 ? source.sample_rate : document.sample_rate;
        // One millisecond in samples, for example 48 at a rate of 48000. A source with no rate of
        // its own uses the document's.
        const std::int64_t shortest = static_cast<std::int64_t>(rate / 1000);
        for (std::size_t i = 0; i < source.notes.size(); ++i) {
            const Note& note = source.notes[i];
            const std::int64_t start = add_positions(note.span.start, note.edits.time.start_delta);
            std::int64_t end = add_positions(note.span.end, note.edits.time.end_delta);
            // A note squeezed below that length, or turned inside out, is extended at its end; its
            // start stays.
            if (subtract_positions(end, start) < shortest) {
                end = add_positions(start, shortest);
                source.notes.mut(i).edits.time.end_delta = subtract_positions(end, note.span.end);
            }
            // The following note gives way, and the pass runs forward so that a push can carry on
            // down the row. At 48000, a note from 1000 to 1010 is stretched to 1048, and a next
            // note starting at 1020 is moved to 1048, where its own length is then checked.
            if (i + 1 < source.notes.size()) {
                const Note& next = source.notes[i + 1];
                if (zandrel_vocrest_model::add_positions(next.span.start, next.edits.time.start_delta) < end)
                    source.notes.mut(i + 1).edits.time.start_delta = subtract_positions(end, next.span.start);
            }
        }
    }
}

}  // namespace zandrel_vocrest_commands::cmd_macro
