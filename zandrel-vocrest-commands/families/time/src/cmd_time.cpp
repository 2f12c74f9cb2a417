/*
 * Edits note timing on behalf of the note commands: a selection becomes note ids, and each body
 * writes offsets or settings into those notes' `edits.time`. Moving, stretching and quantizing
 * work out a delta and hand it to `shift_edges`, which also drags touching neighbours and repairs
 * the source. `move_handle` writes the deltas of a note and its successor itself, so it has to
 * call `repair_edges` on its own. Time handles and attack speed leave the edges where they are and
 * only raise the revision. Spans count samples within a source; adding the source's origin gives a
 * project position.
 */
#include "zandrel_vocrest_commands/cmd_time.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>
#include <utility>

#include "zandrel_vocrest_commands/selector.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_time {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Algorithm;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::Source;
using Ids = std::vector<std::uint64_t>;

namespace {

CmdResult<Ids> resolve(const Session& session, const std::optional<std::string>& select) {
    return selector::resolve_or_selected(session.document, select);
}

// Where a note sits in the document's note lists.
struct Place {
    // Points into the document that was searched, so a write through it edits that document.
    Source* source = nullptr;
    // Position in the source's note list, which gives access to the neighbour at index + 1; stale
    // once that list changes order or size.
    std::size_t index = 0;
};

// Searches source by source and stops at the first note list that knows the id; nullopt when none
// does.
std::optional<Place> place_of(Document& document, std::uint64_t id) {
    for (Source& source : document.sources)
        if (const auto index = source.notes.index_of(id)) return Place{&source, *index};
    return std::nullopt;
}

// The earliest edited start of the named notes on the project timeline; +inf without one.
double earliest_start(const Document& document, const Ids& ids) {
    // Infinity is the neutral start for a minimum, so ids that name no note drop out without
    // special handling.
    double anchor = std::numeric_limits<double>::infinity();
    for (std::uint64_t id : ids) {
        if (const auto found = document.find_note(id)) {
            // `edited_span` already includes earlier edits, so a beat delta is measured from where
            // the note sounds now and not from its analysed place.
            const double start = static_cast<double>(document.source_origin(found->source)) +
                                 static_cast<double>(found->note->edited_span().start);
            anchor = std::min(anchor, start);
        }
    }
    return anchor;
}

// Rounds to a whole sample: 0.00002 s at 48000 Hz is 0.96 and gives 1, where `setting_samples`
// gives 0.
std::int64_t seconds_to_samples(const Document& document, double seconds) {
    return numeric::round_to<std::int64_t>(seconds * static_cast<double>(document.sample_rate));
}

// Seconds of a setting as project samples, cut toward zero.
std::int64_t setting_samples(const Document& document, double seconds) {
    // A tiny positive setting can come out as 0, which is why `move_handle` puts its own lower
    // bounds on some results.
    return numeric::saturating_cast<std::int64_t>(seconds * static_cast<double>(document.sample_rate));
}

}  // namespace

CmdResult<Value> move_notes(Session& session, Delta args) {
    auto ids = resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    if (ids->empty()) return failed("no notes selected");
    Document& document = session.document;
    // One delta is measured at the earliest selected note and applied to all, so the notes keep
    // their spacing even when the amount is given in beats.
    auto delta = delta_samples(document, args, earliest_start(document, *ids));
    if (!delta) return cmd_fail(std::move(delta).error());
    // A start shared with another selected note's end moves with that end, once. The analysed
    // ends are taken before anything moves (spans never change here).
    std::set<std::tuple<std::uint32_t, std::int64_t, std::uint64_t>> ends;   // source, end, id
    for (std::uint64_t id : *ids)
        if (const auto found = document.find_note(id)) ends.insert({found->source, found->note->span.end, id});
    // Tells whether another selected note of the same source ends exactly where this one starts.
    // Id 0 in the key makes `lower_bound` land on the first entry with that source and end, and
    // the loop then walks the ids sharing it.
    auto carried = [&](std::uint32_t source, std::int64_t start, std::uint64_t id) {
        auto at = ends.lower_bound({source, start, 0});
        // The note's own id is passed over because a note of no length would otherwise match its
        // own end and never have its start moved.
        for (; at != ends.end() && std::get<0>(*at) == source && std::get<1>(*at) == start; ++at)
            if (std::get<2>(*at) != id) return true;
        return false;
    };
    for (std::uint64_t id : *ids) {
        const auto found = document.find_note(id);
        if (!found) continue;
        // With notes 0-1000 and 1000-2000 both selected and a delta of 100, moving the first
        // note's end already takes the second's start to 1100. Shifting that start again would put
        // it at 1200, so the second call moves the end only.
        const bool start = !carried(found->source, found->note->span.start, id);
        shift_edges(document.sources, {.note = id, .delta = *delta, .start = start, .end = true});
    }
    return util::changed(*ids);
}

CmdResult<Value> stretch(Session& session, Stretch args) {
    auto ids = resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    const bool start_edge = args.edge == "start";
    // Checked before the loop, so a wrong edge name changes no note.
    if (!start_edge && args.edge != "end") return invalid_args("edge must be start or end, not " + args.edge);
    Document& document = session.document;
    for (std::uint64_t id : *ids) {
        const auto place = place_of(document, id);
        std::int64_t delta = 0;
        // Factor wins over samples, and samples over seconds. A factor gives each note its own
        // delta from its current edited length: 1000 samples at 1.5 gives +500.
        if (args.factor) {
            const double length = place ? static_cast<double>(place->source->notes[place->index].edited_span().end -
                                                              place->source->notes[place->index].edited_span().start)
                                        : 0.0;
            delta = numeric::round_to<std::int64_t>(length * (*args.factor - 1.0));
        } else if (args.samples) {
            delta = *args.samples;
        } else if (args.seconds) {
            delta = seconds_to_samples(document, *args.seconds);
        } else {
            return invalid_args("give samples, seconds or factor");
        }
        // Comes after the amount is checked, so a missing amount is reported even when the id
        // names no note.
        if (!place) continue;
        const auto& notes = place->source->notes;
        if (!start_edge && delta > 0 && place->index + 1 < notes.size()) {
            // The next note's start never passes its onset.
            const Note& note = notes[place->index];
            const Note& next = notes[place->index + 1];
            if (note.span.end == next.span.start && next.onset() > next.span.start) {
                // Distance from the next note's edited start to its onset, both in source samples.
                // With start 1000, start delta 50 and onset 1200 the room is 150, so a request of
                // 300 becomes 150. The floor of 0 stops a start already past its onset from
                // turning a lengthening into a shortening.
                const std::int64_t room = next.onset() - (next.span.start + next.edits.time.start_delta);
                delta = std::min(delta, std::max<std::int64_t>(0, room));
            }
        }
        shift_edges(document.sources, {.note = id, .delta = delta, .start = start_edge, .end = !start_edge});
    }
    return util::changed(*ids);
}

CmdResult<Value> move_handle(Session& session, Delta args) {
    auto ids = resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    Document& document = session.document;
    // Runs before the empty check, so a call without an amount is an error even with nothing
    // selected; an empty selection with an amount succeeds with no changes.
    auto asked = delta_samples(document, args, earliest_start(document, *ids));
    if (!asked) return cmd_fail(std::move(asked).error());
    if (ids->empty()) return Value::object({{"changed", Value::array()}, {"clamped_seconds", Value(std::int64_t{0})}});

    const auto& macros = session.settings().macros;
    const double lead = static_cast<double>(setting_samples(document, macros.time_handle_lead_seconds));
    // At least one sample, so that the handle is held strictly before the region's end even when
    // the setting cuts to 0.
    const double min_next =
        static_cast<double>(std::max<std::int64_t>(setting_samples(document, macros.time_handle_min_next_seconds), 1));
    // A negative tail allowance would put the region's end before the next note's end.
    const double tail =
        static_cast<double>(std::max<std::int64_t>(setting_samples(document, session.settings().render.gain.tail_max_seconds), 0));
    const double d = static_cast<double>(*asked);
    const std::string crossing = "the handle cannot cross the start of its note";

    double clamped = 0.0;
    for (std::uint64_t id : *ids) {
        const auto place = place_of(document, id);
        if (!place) return invalid_args("no note " + std::to_string(id));
        Source& source = *place->source;
        auto& notes = source.notes.edit();
        const std::size_t k = place->index;
        Note& x = notes[k];
        if (k + 1 == notes.size()) {
            // The last note's handle is its own end.
            const auto edited = x.edited_span();
            // The edited note must stay longer than one sample: for 0-1000 a delta of -999 is
            // refused and -998 passes.
            if (static_cast<double>(edited.end) + d <= static_cast<double>(edited.start) + 1.0) return failed(crossing);
            x.edits.time.end_delta = zandrel_vocrest_model::add_positions(x.edits.time.end_delta, *asked);
            x.edits.time.manual = true;
            ++x.revision;
            repair_edges(source);
            continue;
        }
        // The values below are read from the current deltas before either note is written. When
        // neighbouring notes are both selected, the second pass therefore starts from what the
        // first one left.
        Note& y = notes[k + 1];
        const double h = static_cast<double>(x.span.start);
        const double j = static_cast<double>(x.span.end);
        const double kk = static_cast<double>(y.span.start);
        const double c = static_cast<double>(y.span.end);
        const double s = h + static_cast<double>(x.edits.time.start_delta);
        // The handle's unedited place: the lead before the next note's start, but never before
        // this note's end. With a lead of 50, notes 0-1000 and 1200-2000 give 1150, while touching
        // notes at 1000 give 1000.
        const double n = std::max(kk - lead, j);
        // The region runs to the following note's start, or to the source's end after the last
        // note, but no further than the tail allowance past the second note and never short of
        // that note's end.
        double f = k + 2 < notes.size() ? static_cast<double>(notes[k + 2].span.start) : static_cast<double>(source.length);
        f = f < c ? c : std::min(f, c + tail);
        // The requested place builds on the second note's present start delta, so repeated drags
        // add up.
        const double r = n + static_cast<double>(y.edits.time.start_delta) + d;
        const double e = f + static_cast<double>(y.edits.time.end_delta);
        const double v = std::min(r, e - min_next);
        // Both sides of the handle must keep more than one sample, or the scales below would
        // collapse or turn a range around.
        if (s + 1.0 >= v || v + 1.0 >= e) return failed(crossing);
        // X's audio from its start to the handle maps linearly onto [S, V]; the rest of the
        // region, through Y, maps onto [V, E], so the region's end keeps its place. Empty
        // ranges (a note or region of no length) map to their start.
        const double x_scale = n > h ? (v - s) / (n - h) : 0.0;
        x.edits.time.end_delta = numeric::round_to<std::int64_t>(s + (j - h) * x_scale - j);
        const double w = f > n ? (e - v) / (f - n) : 0.0;
        y.edits.time.start_delta = numeric::round_to<std::int64_t>(v + (kk - n) * w - kk);
        y.edits.time.end_delta = numeric::round_to<std::int64_t>(v + (c - n) * w - c);
        x.edits.time.manual = true;
        y.edits.time.manual = true;
        ++x.revision;
        ++y.revision;
        repair_edges(source);
        // Keeps the largest shortfall among the notes, in samples; it becomes seconds only in the
        // answer.
        clamped = std::max(clamped, static_cast<double>(numeric::round_to<std::int64_t>(r - v)));
    }
    return Value::object({{"changed", util::changed(*ids)["changed"]},
                          {"clamped_seconds", Value(clamped / static_cast<double>(document.sample_rate))}});
}

CmdResult<Value> add_handle(Session& session, Handle args) {
    Document& document = session.document;
    // Seconds win over samples; with neither given the handle is added with a delta of 0.
    const std::int64_t delta = args.seconds ? seconds_to_samples(document, *args.seconds) : args.samples;
    Note* note = document.find_note_mut(args.note);
    if (note == nullptr) return invalid_args("no note");
    // Tested against the analysed span, half open: the start is allowed, the end is not.
    if (!(note->span.start <= args.position && args.position < note->span.end))
        return invalid_args("handle position must be inside the note");
    auto& handles = note->edits.time.handles;
    // Dropping a handle at the same position first keeps one per position, so a repeated call
    // replaces the delta instead of adding a second handle. The sort then keeps positions
    // ascending.
    std::erase_if(handles, [&](const auto& handle) { return handle.position == args.position; });
    handles.push_back({args.position, delta});
    std::stable_sort(handles.begin(), handles.end(),
                     [](const auto& a, const auto& b) { return a.position < b.position; });
    note->edits.time.manual = true;
    ++note->revision;
    const std::uint64_t changed[] = {args.note};
    return util::changed(changed);
}

CmdResult<Value> remove_handles(Session& session, cmd_note::Select args) {
    auto ids = resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    if (ids->empty()) return failed("no notes selected");
    for (std::uint64_t id : *ids) {
        // Ids that name no note are passed over. The manual mark stays as it was, and the revision
        // rises even for a note without handles.
        if (Note* note = session.document.find_note_mut(id)) {
            note->edits.time.handles.clear();
            ++note->revision;
        }
    }
    return util::changed(*ids);
}

CmdResult<Value> set_attack_speed(Session& session, Attack args) {
    auto ids = resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    Document& document = session.document;
    // Every note is checked before any changes.
    for (std::uint64_t id : *ids) {
        const auto found = document.find_note(id);
        if (!found) return invalid_args("no note " + std::to_string(id));
        const Source* source = document.source(found->source);
        if (source != nullptr && source->algorithm == Algorithm::universal)
            return failed("Attack Speed is not available with the Universal algorithm");
    }
    if (ids->empty()) return failed("no notes selected");
    const float value = numeric::clamp(args.value, -100.0f, 100.0f);
    for (std::uint64_t id : *ids) {
        // Needs no null test: the first pass found every id, and nothing since then removes notes.
        Note* note = document.find_note_mut(id);
        note->edits.time.attack_speed_pct = value;
        ++note->revision;
    }
    return util::changed(*ids);
}

CmdResult<Value> quantize_time(Session& session, QuantizeOne args) {
    auto ids = resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    Document& document = session.document;
    // Each note snaps on the document as the notes before it left it.
    for (std::uint64_t id : *ids) {
        const auto found = document.find_note(id);
        if (!found) return invalid_args("no note");
        const Note& note = *found->note;
        // An assigned starting point takes the place of the onset; this point is what lands on the
        // grid, not the note's left edge.
        const std::int64_t point = note.edits.assignment.starting_point.value_or(note.onset());
        const double intended = static_cast<double>(document.source_origin(found->source)) +
                                static_cast<double>(point) + static_cast<double>(note.edits.time.start_delta);
        const double line = grid_snap(document, intended);
        // A point at 47000 with its line at 48000 moves 500 samples at 50 percent and the full
        // 1000 at 100. Both edges take the same delta, so the snap itself keeps the note's length.
        const auto delta = numeric::round_to<std::int64_t>((line - intended) * args.intensity_pct / 100.0);
        shift_edges(document.sources, {.note = id, .delta = delta, .start = true, .end = true});
    }
    return util::changed(*ids);
}

// Each entry ties a command name to its argument record and body. `note.move` and
// `note.move_handle` share `Delta`, so a field added there reaches both commands.
std::vector<CommandSpec> specs() {
    return {
        cmd<Delta>("note.move",
                   "Move notes in time by a delta (samples, seconds or beats). Touching neighbours stretch to stay "
                   "connected.",
                   move_notes, true),
        cmd<Stretch>("note.stretch", "Move the start or end edge of notes in time; touching neighbours follow.",
                     stretch, true),
        cmd<Delta>("note.move_handle",
                   "Time Tool: move the handle between a note and the next note (the end of the note's region and "
                   "the start of the next note) by a delta. The audio from the note's start to the handle is "
                   "stretched and the audio from the handle to the end of the next note's region, through its tail, "
                   "is compressed. On the last note the handle is the note's end: the note is stretched and the "
                   "audio after it follows.",
                   move_handle, true),
        cmd<Handle>("note.add_time_handle",
                    "Add a time handle inside a note at a source position, moved by a delta in samples.", add_handle,
                    true),
        cmd<cmd_note::Select>("note.remove_time_handles",
                              "Remove every time handle from notes (Remove Time Handles).", remove_handles, true),
        cmd<Attack>("note.set_attack_speed",
                    "Set Attack Speed in percent (-100 slower to 100 faster). Not available with Universal.",
                    set_attack_speed, true),
        cmd<QuantizeOne>("note.quantize_time",
                         "Snap note starts to the time grid (double click with the Time Tool). `intended` snaps to "
                         "the intended note position.",
                         quantize_time, true),
    };
}

}  // namespace zandrel_vocrest_commands::cmd_time
