// note.move_handle: the Time Tool's handle between a note and the next moved.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/timing.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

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

// Seconds of a setting as project samples, cut toward zero.
std::int64_t setting_samples(const Document& document, double seconds) {
    return numeric::saturating_cast<std::int64_t>(seconds * static_cast<double>(document.sample_rate));
}

// For each note, works out where the handle now sits, where it is asked to go and how far it may
// go, then rewrites the edges on both sides of it. Ids are handled in order, so a later one sees
// the deltas left by earlier ones.
CmdResult<Value> move_handle(Session& session, Delta args) {
    auto ids = frame::resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    Document& document = session.document;
    auto asked = delta_samples(document, args, earliest_start(document, *ids));
    if (!asked) return cmd_fail(std::move(asked).error());
    // Comes after the delta check, so a call without any amount is an error even when nothing is
    // selected.
    if (ids->empty()) return Value::object({{"changed", Value::array()}, {"clamped_seconds", Value(std::int64_t{0})}});

    const auto& macros = session.settings().macros;
    const double lead = static_cast<double>(setting_samples(document, macros.time_handle_lead_seconds));
    // At least one sample is kept, so the stretch after the handle cannot shrink to nothing when
    // the setting is 0 or negative.
    const double min_next =
        static_cast<double>(std::max<std::int64_t>(setting_samples(document, macros.time_handle_min_next_seconds), 1));
    // A negative tail allowance would put the region's end before the next note's end.
    const double tail =
        static_cast<double>(std::max<std::int64_t>(setting_samples(document, session.settings().render.gain.tail_max_seconds), 0));
    const double d = static_cast<double>(*asked);
    const std::string crossing = "the handle cannot cross the start of its note";

    double clamped = 0.0;
    for (std::uint64_t id : *ids) {
        // The place is found again for each id, because earlier rounds have edited the lists.
        const auto place = place_of(document, id);
        if (!place) return invalid_args("no note " + std::to_string(id));
        Source& source = *place->source;
        auto& notes = source.notes.edit();
        const std::size_t k = place->index;
        Note& x = notes[k];
        if (k + 1 == notes.size()) {
            // The last note's handle is its own end.
            const auto edited = x.edited_span();
            // More than one sample must remain: a note edited to 1000..1500 refuses a delta of
            // -499 but accepts -498.
            if (static_cast<double>(edited.end) + d <= static_cast<double>(edited.start) + 1.0) return failed(crossing);
            x.edits.time.end_delta = zandrel_vocrest_model::add_positions(x.edits.time.end_delta, *asked);
            x.edits.time.manual = true;
            ++x.revision;
            repair_edges(source);
            continue;
        }
        Note& y = notes[k + 1];
        // `h` to `j` is the analysed span of `x`, and `kk` to `c` that of `y`. The deltas are
        // added separately below, so analysed and edited positions stay apart.
        const double h = static_cast<double>(x.span.start);
        const double j = static_cast<double>(x.span.end);
        const double kk = static_cast<double>(y.span.start);
        const double c = static_cast<double>(y.span.end);
        const double s = h + static_cast<double>(x.edits.time.start_delta);
        // The handle rests `lead` samples before the next note, but not before the end of `x`.
        // With `kk` at 1000, a lead of 100 and `j` at 950, it rests at 950 rather than 900.
        const double n = std::max(kk - lead, j);
        double f = k + 2 < notes.size() ? static_cast<double>(notes[k + 2].span.start) : static_cast<double>(source.length);
        // The region ends where the following note or the source ends, at most `tail` past `y` and
        // not before the end of `y`. With `c` at 2000 and a tail of 500, 3000 becomes 2500, 2200
        // stays and 1900 becomes 2000.
        f = f < c ? c : std::min(f, c + tail);
        const double r = n + static_cast<double>(y.edits.time.start_delta) + d;
        const double e = f + static_cast<double>(y.edits.time.end_delta);
        // The handle stops `min_next` short of the region's end: with `e` at 2000, a minimum of
        // 100 and a request for 1950, it stops at 1900 and 50 samples are reported as clamped.
        const double v = std::min(r, e - min_next);
        // Each side of the handle must keep more than one sample. This is tested before either
        // note is written.
        if (s + 1.0 >= v || v + 1.0 >= e) return failed(crossing);
        // X's audio from its start to the handle maps linearly onto [S, V]; the rest of the
        // region, through Y, maps onto [V, E], so the region's end keeps its place. Empty
        // ranges (a note or region of no length) map to their start.
        const double x_scale = n > h ? (v - s) / (n - h) : 0.0;
        // Assigned rather than added, since `s` and `v` already include the earlier deltas. With
        // `h` and `s` at 0, `j` and `n` at 1000 and `v` at 1100, the scale is 1.1 and the end
        // delta 100.
        x.edits.time.end_delta = numeric::round_to<std::int64_t>(s + (j - h) * x_scale - j);
        const double w = f > n ? (e - v) / (f - n) : 0.0;
        y.edits.time.start_delta = numeric::round_to<std::int64_t>(v + (kk - n) * w - kk);
        // Continuing with `kk` at 1000, `c` at 2000 and `f` and `e` at 2500: the scale is 1400 /
        // 1500, so the start delta is 100 and the end of `y` lands near 2033, a delta of 33.
        y.edits.time.end_delta = numeric::round_to<std::int64_t>(v + (c - n) * w - c);
        x.edits.time.manual = true;
        y.edits.time.manual = true;
        ++x.revision;
        ++y.revision;
        // Run once both notes are written, as the new edges may still break the shortest length or
        // the order of notes.
        repair_edges(source);
        // Keeps the largest shortfall of the notes handled. It cannot be negative, because `v` is
        // at most `r`.
        clamped = std::max(clamped, static_cast<double>(numeric::round_to<std::int64_t>(r - v)));
    }
    // The id list is lifted out of the usual answer so that the clamped amount can stand beside
    // it. A shortfall of 2400 samples at 48000 Hz is reported as 0.05.
    return Value::object({{"changed", util::changed(*ids)["changed"]},
                          {"clamped_seconds", Value(clamped / static_cast<double>(document.sample_rate))}});
}

}  // namespace

CommandSpec row_move_handle() {
    return command<Delta>({.name = "note.move_handle",
                           .doc = "Time Tool: move the handle between a note and the next note (the end of the note's "
                                  "region and the start of the next note) by a delta. The audio from the note's start "
                                  "to the handle is stretched and the audio from the handle to the end of the next "
                                  "note's region, through its tail, is compressed. On the last note the handle is the "
                                  "note's end: the note is stretched and the audio after it follows.",
                           .body = move_handle, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_note
