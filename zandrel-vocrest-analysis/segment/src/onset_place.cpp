/*
 * Refines where detected notes audibly begin and end, using a per-frame pitch track to shift the
 * analysed onset and offset while leaving each note's span as it was. Pitch is first turned into
 * cents plus a voiced flag per frame, which all later steps read. Onsets come first, then a pass
 * joins touching neighbours, and last the ends are pulled back over unvoiced frames. That order
 * matters, since the end step reads the onsets and offsets left by the earlier ones.
 */
#include "zandrel_vocrest_analysis/onset_place.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "zandrel_vocrest_analysis/segment.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::onset_place {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Note;

namespace {

std::int64_t frames_of(double seconds, double frame_rate) {
    return std::max<std::int64_t>(numeric::saturating_cast<std::int64_t>(seconds * frame_rate), 0);
}

// An overlap counts as well as a gap, up to one hop either way: with hop 100, an end at 1000
// touches starts from 900 to 1100.
bool touch(const Note& a, const Note& b, std::int64_t hop) {
    const std::int64_t gap = zandrel_vocrest_model::subtract_positions(b.span.start, a.span.end);
    return gap >= -hop && gap <= hop;
}

}  // namespace

// Notes must be in time order, because the entry before a note in the span is taken as its
// neighbour.
void place_onsets(std::span<Note> notes, const zandrel_vocrest_model::Frames& frames, const OnsetConfig& config,
                  double reference_hz) {
    if (!config.place_onsets && !config.place_ends) return;
    const std::int64_t n = static_cast<std::int64_t>(frames.size());
    if (n == 0 || frames.hop == 0) return;
    const std::int64_t h = frames.hop;
    const double rate = static_cast<double>(frames.sample_rate) / static_cast<double>(h);
    std::vector<float> cents(static_cast<std::size_t>(n));
    std::vector<unsigned char> voiced(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        cents[i] = segment::hz_to_cents(frames.f0_hz[i], reference_hz);
        // An unvoiced frame is one whose cents value is NaN. The 0/1 flags let the window below
        // count voiced frames by summing.
        voiced[i] = std::isnan(cents[i]) ? 0 : 1;
    }
    const std::int64_t wv = numeric::saturating_cast<std::int64_t>(std::max(config.window_seconds * rate * 0.5, 0.0));
    const std::int64_t sv = frames_of(config.voiced_search_seconds, rate);
    // At least one frame, as an empty run would match at once, even on an unvoiced frame.
    const std::int64_t run = std::max<std::int64_t>(frames_of(config.min_voiced_run_seconds, rate), 1);
    const std::int64_t after = numeric::round_to<std::int64_t>(config.onset_after_voiced_seconds * rate);
    const std::int64_t search = frames_of(config.step_search_seconds, rate);
    // Multiplying by the hop makes this a length in span positions, not frames, so an end need not
    // fall on a frame boundary.
    const std::int64_t end_after =
        std::max<std::int64_t>(numeric::saturating_cast<std::int64_t>(config.end_after_voiced_seconds * rate *
                                                                      static_cast<double>(h)),
                               0);

    if (config.place_onsets && !notes.empty()) {
        for (std::size_t index = 0; index < notes.size(); ++index) {
            Note& note = notes[index];
            // Written as a negated comparison so that a NaN plausibility is skipped too.
            if (!(note.analysed.plausibility > 0.0f)) continue;
            const std::int64_t sf = note.span.start / h, ef = note.span.end / h;
            // Clipped to the track: with sf 2, wv 5 and n 100 the window is frames 0 to 6, and 3
            // voiced ones give a share of about 0.43.
            const std::int64_t w_lo = std::max<std::int64_t>(sf - wv, 0), w_hi = std::min(sf + wv, n);
            std::int64_t count = 0;
            for (std::int64_t i = w_lo; i < w_hi; ++i) count += voiced[i];
            const float share = w_hi > w_lo ? static_cast<float>(count) / static_cast<float>(w_hi - w_lo) : 0.0f;

            if (share < config.voiced_share) {
                // An unvoiced start: the onset is the first run of voiced frames after it.
                std::int64_t found = -1;
                // Stopping at n - run keeps the inner loop inside the flags; a track shorter than
                // the run finds nothing.
                const std::int64_t last = std::min(sf + sv, n - run);
                for (std::int64_t k = std::max<std::int64_t>(sf, 0); k <= last && found < 0; ++k) {
                    bool all = true;
                    for (std::int64_t j = k; j < k + run && all; ++j) all = voiced[j] != 0;
                    if (all) found = k;
                }
                if (found >= 0 && found + after < ef) {
                    const std::int64_t onset = (found + after) * h;
                    if (onset > note.span.start) note.analysed.onset = onset;
                    continue;
                }
            }

            // A pitch step from a touching voiced note: the onset is where the step is mostly done.
            if (index == 0) continue;
            const Note& previous = notes[index - 1];
            if (!(previous.analysed.plausibility > 0.0f) || !touch(previous, note, h)) continue;
            const double d = static_cast<double>(note.analysed.centre_cents) - previous.analysed.centre_cents;
            if (!(std::fabs(d) >= config.step_min_cents) || share < config.voiced_share) continue;
            const double from = previous.analysed.centre_cents;
            // Runs from 0 at the previous centre to 1 at this one, in either direction because d
            // is signed: from 6200 down to 6000, a frame at 6050 gives 0.75.
            auto progress = [&](std::int64_t i) { return (static_cast<double>(cents[i]) - from) / d; };
            const std::int64_t lo = std::max<std::int64_t>(sf - search, 0);
            // The n - 3 bound leaves room for the three-frame test below.
            const std::int64_t hi = std::min({ef > 0 ? ef - 1 : 0, sf + search, n - 3});
            std::int64_t k = lo;
            // Scanning backwards finds the last frame still near the old pitch, so an early wobble
            // towards the new one is not taken as the step.
            for (std::int64_t i = hi; i >= lo + 1; --i)
                if (voiced[i] && progress(i) < config.step_start_share) {
                    k = i;
                    break;
                }
            for (std::int64_t j = k; j <= hi; ++j) {
                bool covered = true;
                for (std::int64_t q = j; q < j + 3 && covered; ++q)
                    covered = voiced[q] && progress(q) >= config.step_onset_share;
                if (covered) {
                    if (j * h > note.span.start) note.analysed.onset = j * h;
                    break;
                }
            }
        }
        // Extends the earlier note up to a delayed onset, so it needs the onsets settled by the
        // loop above.
        for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
            Note& a = notes[i];
            const Note& b = notes[i + 1];
            if (!(a.analysed.plausibility > 0.0f) || !(b.analysed.plausibility > 0.0f) || !touch(a, b, h)) continue;
            if (b.onset() > b.span.start) a.analysed.offset = b.onset();
        }
    }

    if (config.place_ends) {
        for (Note& note : notes) {
            if (!(note.analysed.plausibility > 0.0f)) continue;
            const std::int64_t onset_frame = note.onset() / h;
            const std::int64_t e = std::min(note.span.end / h, n);
            std::int64_t k = e;
            while (k > onset_frame && k > 0 && !voiced[k - 1]) --k;
            // No voiced frame remains after the onset, so the offset stays.
            if (k <= onset_frame || k <= 0) continue;
            if (k < e) {
                // k is one past the last voiced frame. With hop 100, frames 46 to 49 unvoiced
                // before e = 50 and end_after 250, the candidate is 4850, used only if it shortens
                // the note.
                const std::int64_t candidate = k * h + end_after;
                if (candidate > note.onset() && candidate < note.offset()) note.analysed.offset = candidate;
            }
        }
    }
}

}  // namespace zandrel_vocrest_analysis::onset_place
