// The rules upgrade of stored notes: a fresh pitch curve and description under the current
// settings, and the lead-in join of short scoops into the following note.
#include <algorithm>
#include <cmath>

#include "measures.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::segment {

namespace numeric = zandrel_vocrest_math::numeric;

// The anatomy comes first because both the centre and the drift take it as input. The curve holds
// deviations from that centre, so a frame's pitch is centre plus curve, and an unpitched NaN frame
// stays NaN. The drift is filtered from these deviations, not from absolute cents.
detail::NoteMeasures detail::measure_note(const centre::NoteFrames& note, const SegmentConfig& config) {
    NoteMeasures out;
    const std::size_t n = note.cents.size();
    const double rate = 1.0 / note.hop_seconds;
    out.anatomy = anatomy::note_anatomy(note.cents, note.levels, note.hop_seconds, config.anatomy);
    out.centre = centre::centre_of_note(note, out.anatomy, config.centre);
    out.curve.resize(n);
    for (std::size_t k = 0; k < n; ++k) out.curve[k] = note.cents[k] - out.centre;
    out.drift = drift::note_drift(out.curve, rate, config.drift, out.anatomy);
    return out;
}

// Reads the note's pitch again from the tracked f0 over the same frames, moved to the level the
// stored note had. Results are assigned only at the end, so each early return leaves the note
// untouched.
void rebuild_pitch(Note& note, const Frames& frames, const SegmentConfig& config) {
    const std::uint64_t s = note.analysed.frame_start;
    const std::size_t n = note.analysed.curve.size();
    const float centre = note.analysed.centre_cents;
    if (n == 0 || !std::isfinite(centre) || frames.hop == 0 || frames.sample_rate == 0) return;
    // The order of the tests matters: once s is known to be within the frames, the subtraction
    // cannot wrap, and once n fits the remainder, s + n cannot overflow.
    if (s > frames.size() || n > frames.size() - s || s + n > frames.rms.size()) return;
    std::vector<float> raw(n);
    std::vector<float> offsets;
    for (std::size_t k = 0; k < n; ++k) {
        // The 440 Hz reference is provisional. A note stored against 442 Hz differs by a constant
        // 7.85 cents or so, which the shift below takes up.
        raw[k] = hz_to_cents(frames.f0_hz[s + k], 440.0);
        const float stored = note.analysed.curve[k];
        if (std::isfinite(raw[k]) && std::isfinite(stored)) offsets.push_back((centre + stored) - raw[k]);
    }
    if (offsets.empty()) return;
    numeric::sort_total(std::span<float>(offsets));
    // The median lets frames whose tracked pitch has since jumped lose the vote: offsets of -1200,
    // 0, 0, 0 and 1200 give a shift of 0.
    const float shift = offsets[offsets.size() / 2];
    for (float& c : raw) c += shift;
    const std::size_t start = static_cast<std::size_t>(s);
    // Confidence is passed only when it covers the whole note; otherwise the span is empty, never
    // partial.
    const std::span<const float> periodicity = start + n <= frames.confidence.size()
                                                   ? std::span<const float>(frames.confidence).subspan(start, n)
                                                   : std::span<const float>();
    auto measures = detail::measure_note(
        {raw, std::span<const float>(frames.rms).subspan(start, n), periodicity, 1.0 / detail::frame_rate(frames)},
        config);
    // Curve and centre must be replaced together, since the curve is relative to the centre.
    note.analysed.curve = std::move(measures.curve);
    note.analysed.drift = std::move(measures.drift);
    note.analysed.centre_cents = measures.centre;
    if (config.store_anatomy) note.analysed.anatomy = std::move(measures.anatomy);
    else note.analysed.anatomy.reset();
}

// Only the drifts change here; curves and centres stay. In a chain of short notes, a middle note's
// drift is written first as the follower and then again as the lead-in of the next pair.
void join_lead_in_drift(std::span<Note> notes, const Frames& frames, const SegmentConfig& config) {
    if (notes.size() < 2 || frames.hop == 0 || frames.sample_rate == 0) return;
    const double rate = detail::frame_rate(frames);
    const std::size_t lead_in = numeric::round_to<std::size_t>(std::max(config.drift.lead_in_seconds * rate, 0.0));
    if (lead_in == 0) return;
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        Note& a = notes[i];
        Note& b = notes[i + 1];
        const float ca = a.analysed.centre_cents, cb = b.analysed.centre_cents;
        const std::size_t na = a.analysed.curve.size();
        if (!std::isfinite(ca) || !std::isfinite(cb) || na > lead_in) continue;
        // This also skips an empty curve, for which none_of is true.
        if (std::none_of(a.analysed.curve.begin(), a.analysed.curve.end(), [](float v) { return std::isfinite(v); }))
            continue;
        if (a.analysed.frame_start + na != b.analysed.frame_start) continue;
        // Written as a negated comparison so that a NaN limit skips the pair too.
        if (!(std::fabs(static_cast<double>(ca) - cb) <= config.drift.lead_in_cents)) continue;
        std::vector<float> joined;
        joined.reserve(na + b.analysed.curve.size());
        // Restates the first note's deviations about the second's centre: with centres 5900 and
        // 6000, a deviation of 10 becomes -90.
        for (float v : a.analysed.curve) joined.push_back(v + (ca - cb));
        for (float v : b.analysed.curve) joined.push_back(v);
        const std::uint64_t f = a.analysed.frame_start;
        const std::size_t available = f < frames.rms.size() ? frames.rms.size() - static_cast<std::size_t>(f) : 0;
        const std::size_t m = std::min(available, joined.size());
        std::vector<float> absolute(m);
        // The anatomy is measured on absolute cents, as in measure_note, so the shared centre is
        // added back.
        for (std::size_t k = 0; k < m; ++k) absolute[k] = joined[k] + cb;
        const auto anatomy = anatomy::note_anatomy(
            absolute, std::span<const float>(frames.rms).subspan(static_cast<std::size_t>(f), m), 1.0 / rate,
            config.anatomy);
        const auto drift = drift::note_drift(joined, rate, config.drift, anatomy);
        // The split at na hands each note the drift of its own frames, keeping drift and curve
        // equal in length.
        a.analysed.drift = std::vector<float>(drift.begin(), drift.begin() + static_cast<std::ptrdiff_t>(na));
        b.analysed.drift = std::vector<float>(drift.begin() + static_cast<std::ptrdiff_t>(na), drift.end());
    }
}

}  // namespace zandrel_vocrest_analysis::segment
