/*
 * Rebuilds notes when they are cut or joined and finds where a trill turns. Pitch is held as a
 * centre plus per-frame curve and drift values relative to it, with NaN for frames that have none.
 * Cutting and merging both rearrange those frames first and then call the recentring step, since
 * the old centre no longer fits the new set of frames. Sample positions are turned into frames by
 * the hop, counted from the note's first frame.
 */
#include "zandrel_vocrest_commands/split.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zandrel_vocrest_analysis/centre.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::split {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleSpan;

namespace {

std::int64_t usable_hop(std::int64_t hop) { return hop >= 1 ? hop : default_hop; }

// Both ends are clamped, so a drift shorter than the curve is no problem: with 3 values and a cut
// at 5, the left part gets all 3 and the right part is empty.
std::vector<float> part(std::span<const float> values, std::size_t from, std::size_t to) {
    from = std::min(from, values.size());
    to = std::min(to, values.size());
    return from < to ? std::vector<float>(values.begin() + static_cast<std::ptrdiff_t>(from),
                                          values.begin() + static_cast<std::ptrdiff_t>(to))
                     : std::vector<float>{};
}

}  // namespace

std::int64_t frame_hop(const zandrel_vocrest_model::Source& source) {
    if (!source.analysis || source.analysis->frames.hop == 0) return default_hop;
    return static_cast<std::int64_t>(source.analysis->frames.hop);
}

void recentre(Note& note) {
    const auto curve = note.analysed.curve.span();
    const std::vector<float> weights(curve.size(), 1.0f);
    // The code defaults of the centre settings, not the installed ones: the result must not
    // depend on a settings file.
    const float shift = zandrel_vocrest_analysis::segment::weighted_centre(curve, weights, {});
    // A NaN shift would spread to every curve and drift value.
    if (shift == 0.0f || std::isnan(shift)) return;
    const float centre = note.analysed.centre_cents;
    const float offset = note.edits.pitch_offset_cents;
    note.analysed.centre_cents = centre + shift;
    for (float& value : note.analysed.curve) value -= shift;
    for (float& value : note.analysed.drift) value -= shift;
    // The target stays put while the centre moves: centre 6000, offset 100 and shift 20 give 6100
    // - 6020 = 80. An offset of 0 is left alone, so an unedited note does not gain a pitch edit.
    if (offset != 0.0f) note.edits.pitch_offset_cents = (centre + offset) - (centre + shift);
}

SplitNotes split_note(const Note& note, std::int64_t at, std::int64_t hop, std::uint64_t new_id, bool hard) {
    hop = usable_hop(hop);
    const auto curve = note.analysed.curve.span();
    const auto drift = note.analysed.drift.span();
    // Frames from the note's start to the cut: at 1300 with hop 120 and first frame 4 this is 10 -
    // 4 = 6. The division rounds down, so the frame containing the cut goes to the right note.
    const std::int64_t frames_before =
        zandrel_vocrest_model::subtract_positions(at / hop, numeric::saturating_int_cast<std::int64_t>(note.analysed.frame_start));
    // A cut outside the analysed frames leaves one side with an empty curve.
    const auto k = static_cast<std::size_t>(std::clamp<std::int64_t>(frames_before, 0, static_cast<std::int64_t>(curve.size())));

    // Both halves start as full copies, so whatever is not changed below is carried into both.
    SplitNotes out{note, note};
    Note& left = out.left;
    left.span = SampleSpan::make(note.span.start, at);
    left.analysed.curve = part(curve, 0, k);
    left.analysed.drift = part(drift, 0, k);
    recentre(left);
    // A sibilant that crosses the cut stays in both halves, untrimmed: 1200 to 1400 cut at 1300
    // passes both tests.
    std::erase_if(left.analysed.sibilants, [at](const SampleSpan& s) { return !(s.start < at); });
    if (left.analysed.onset && !(*left.analysed.onset < at)) left.analysed.onset.reset();
    left.analysed.offset.reset();
    // The fade-out and end shift belong to the outer end, which the right note keeps; its fade-in
    // and start shift are cleared likewise.
    left.edits.fade_out.reset();
    left.edits.time.end_delta = 0;
    ++left.revision;

    Note& right = out.right;
    right.id = new_id;
    right.span = SampleSpan::make(at, note.span.end);
    // Advances by the frames given to the left note, so the right curve still lines up with the
    // source.
    right.analysed.frame_start = note.analysed.frame_start + k;
    right.analysed.curve = part(curve, k, curve.size());
    right.analysed.drift = part(drift, k, drift.size());
    recentre(right);
    std::erase_if(right.analysed.sibilants, [at](const SampleSpan& s) { return !(s.end > at); });
    if (right.analysed.onset && !(*right.analysed.onset > at)) right.analysed.onset.reset();
    right.edits.fade_in.reset();
    right.edits.time.start_delta = 0;
    right.revision = 0;
    right.separation_before = hard ? zandrel_vocrest_model::Separation::hard : zandrel_vocrest_model::Separation::soft;
    right.began_soft = !hard;
    return out;
}

CmdResult<std::uint64_t> merge_notes(zandrel_vocrest_model::Source& source, std::span<const std::uint64_t> ids) {
    const auto& notes = source.notes;
    std::vector<std::size_t> positions;
    // Positions come out in list order, whatever the order of the ids. A repeated id matches its
    // note once, so {5, 5} is too few to merge.
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (std::find(ids.begin(), ids.end(), notes[i].id) != ids.end()) positions.push_back(i);
    bool adjacent = positions.size() >= 2;
    for (std::size_t i = 1; adjacent && i < positions.size(); ++i) adjacent = positions[i] == positions[i - 1] + 1;
    if (!adjacent) return invalid_args("notes to merge must be adjacent in one source");

    const std::int64_t hop = frame_hop(source);
    Note merged = notes[positions.front()];
    for (std::size_t p = 1; p < positions.size(); ++p) {
        const Note& next = notes[positions[p]];
        const std::int64_t gap = zandrel_vocrest_model::subtract_positions(next.span.start, merged.span.end);
        // Fills a silent gap with NaN frames so later values keep their place in time: a gap of
        // 300 at hop 120 adds 2. It must be measured before the end moves.
        if (gap >= hop) {
            const auto frames = static_cast<std::size_t>(gap / hop);
            merged.analysed.curve.resize(merged.analysed.curve.size() + frames, std::numeric_limits<float>::quiet_NaN());
            merged.analysed.drift.resize(merged.analysed.drift.size() + frames, std::numeric_limits<float>::quiet_NaN());
        }
        // The next note's values are relative to its own centre. With centres 6000 and 6200, a
        // value of 5 becomes 205.
        const float shift = next.analysed.centre_cents - merged.analysed.centre_cents;
        for (float value : next.analysed.curve) merged.analysed.curve.push_back(value + shift);
        for (float value : next.analysed.drift) merged.analysed.drift.push_back(value + shift);
        merged.analysed.sibilants.insert(merged.analysed.sibilants.end(), next.analysed.sibilants.begin(),
                                         next.analysed.sibilants.end());
        merged.span.end = next.span.end;
        merged.edits.time.end_delta = next.edits.time.end_delta;
        merged.edits.fade_out = next.edits.fade_out;
        merged.analysed.energy = numeric::nan_max(merged.analysed.energy, next.analysed.energy);
        merged.analysed.peak = numeric::nan_max(merged.analysed.peak, next.analysed.peak);
    }
    recentre(merged);
    ++merged.revision;
    const std::uint64_t id = merged.id;
    auto& list = source.notes.edit();
    list[positions.front()] = std::move(merged);
    // Erases from the back so that the remaining positions stay valid, and stops before the first,
    // which holds the merged note.
    for (std::size_t p = positions.size(); p-- > 1;) list.erase(list.begin() + static_cast<std::ptrdiff_t>(positions[p]));
    return id;
}

std::vector<std::int64_t> trill_points(const Note& note, std::int64_t hop) {
    hop = usable_hop(hop);
    const auto curve = note.analysed.curve.span();
    const auto drift = note.analysed.drift.span();
    std::vector<std::int64_t> points;
    int current = 0;   // +1 up, -1 down, 0 not yet known
    std::size_t last_turn = 0;
    for (std::size_t i = 0; i < curve.size(); ++i) {
        // Measuring against the drift keeps a slow slide from looking like a turn.
        const float deviation = curve[i] - (i < drift.size() ? drift[i] : 0.0f);
        // Frames within 30 cents of the drift do not settle a direction, so small wobbles are
        // passed over.
        if (std::isnan(deviation) || std::fabs(deviation) < 30.0f) continue;
        const int direction = deviation > 0.0f ? 1 : -1;
        if (current != 0 && direction != current && i >= last_turn + 9) {
            const auto frame = numeric::saturating_int_cast<std::int64_t>(note.analysed.frame_start + i);
            // Multiplies as doubles and saturates, since an integer product could overflow.
            points.push_back(numeric::saturating_cast<std::int64_t>(static_cast<double>(frame) * static_cast<double>(hop)));
            last_turn = i;
        }
        // Updated even when a turn came too soon to count. After a point at frame 10, a flip at 15
        // adds none, but the flip back at 20 does.
        current = direction;
    }
    const std::int64_t low = zandrel_vocrest_model::add_positions(note.span.start, 4 * hop);
    const std::int64_t high = zandrel_vocrest_model::subtract_positions(note.span.end, 4 * hop);
    // Both bounds are strict: for a span of 0 to 4800 at hop 120, a point at exactly 480 or 4320
    // is dropped.
    std::erase_if(points, [&](std::int64_t p) { return !(p > low && p < high); });
    return points;
}

}  // namespace zandrel_vocrest_commands::split
