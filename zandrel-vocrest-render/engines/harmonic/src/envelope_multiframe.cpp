/*
 * Fits smooth level curves over groups of frames and gives each frame a time blend of the two
 * curves around it. `apply` splits the frames into ranges of steady pitch and spacing, and
 * `fit_range` picks knots in a range, pools the unmasked harmonics near each knot on a frequency
 * grid, evens out loudness between frames and hands the grid to `true_envelope`. `set_envelope`
 * then rewrites the frame's harmonic levels and its masked amplitudes from the blend. `transfer`
 * skips the fitting and takes the blends of a matching frame list. Parallel tasks write only their
 * own slot or frame.
 */
#include "zandrel_vocrest_render/harmonic/envelope_multiframe.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_render/harmonic/envelope.h"

namespace zandrel_vocrest_render::harmonic::envelope_multiframe {

namespace num = zandrel_vocrest_math::numeric;

namespace {

double level_of(double amplitude) { return 20.0 * std::log10(std::max(amplitude, 1e-30)); }

// Frames handed to a pool thread at a time when each one is worked on by itself.
constexpr std::size_t frames_per_task = 64;

// Settings drawn from whichever estimator is chosen, so the fit itself need not tell them apart.
// The defaults serve estimators that carry none of these values.
struct FitParameters {
    double order_scale = 1.0;
    // An exponent: 11 stands for 2048 points.
    std::uint32_t fft_log2 = 11;
    // A time in seconds, turned into samples at the fit. Zero means no extra lower bound on the
    // order.
    double order_floor_s = 0.0;
};

FitParameters fit_parameters(const HarmonicConfig& cfg) {
    using namespace envelope_estimator;
    if (const auto* m = std::get_if<MultiFrameTrue>(&cfg.envelope))
        return {m->order_scale, m->fft_log2, m->order_floor_s};
    if (const auto* t = std::get_if<TrueEnvelope>(&cfg.envelope))
        return {t->order_scale, t->fft_log2, 0.0};
    return {};
}

// The target read at a frequency, linear between grid points.
double read_grid(std::span<const double> grid, double frequency, double bin_hz) {
    // The grid must not be empty, or the size minus one would wrap around.
    const double last = static_cast<double>(grid.size() - 1);
    double x = num::clamp(frequency / bin_hz, 0.0, last);
    if (x != x) x = 0.0;
    const std::size_t i = num::floor_to<std::size_t>(x);
    const std::size_t j = std::min(i + 1, grid.size() - 1);
    return grid[i] + (x - static_cast<double>(i)) * (grid[j] - grid[i]);
}

}  // namespace

// Splits the frames into consecutive half-open ranges, so a frame belongs to exactly one. A range
// ends where the centres lie too far apart or the pitch jumps too much: 200 Hz to 212 Hz is about
// 101 cents and breaks at a limit of 100. Frames are expected in time order with a positive f0.
std::vector<NoteRange> note_ranges(std::span<const HarmonicFrame> frames, const HarmonicConfig& cfg,
                                   double rate) {
    std::vector<NoteRange> ranges;
    if (frames.empty()) return ranges;
    std::size_t begin = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // The allowed gap in samples follows the pitch of the later frame: 3 hops of half a period
        // at 200 Hz and a rate of 48000 allow 360 samples.
        const double gap = cfg.max_frame_gap_hops * cfg.hop_periods * rate / frames[i].f0;
        const bool far = frames[i].centre - frames[i - 1].centre > gap;
        const bool step =
            std::fabs(1200.0 * std::log2(frames[i].f0 / frames[i - 1].f0)) > cfg.multi_frame_break_cents;
        if (far || step) {
            ranges.push_back({begin, i});
            begin = i;
        }
    }
    ranges.push_back({begin, frames.size()});
    std::erase_if(ranges, [](const NoteRange& r) { return r.end <= r.start; });
    return ranges;
}

// Shares each point between its two nearest grid points, takes the weighted mean there and then
// fills the grid points that nothing reached. A point at x = 2.25 puts 0.75 of its weight on grid
// point 2 and 0.25 on 3.
std::vector<double> splat_target(std::span<const SplatPoint> points, std::span<const double> offsets,
                                 double bin_hz, std::size_t points_count) {
    const std::size_t m = points_count;
    std::vector<double> num_sum(m, 0.0), den(m, 0.0);
    for (const SplatPoint& p : points) {
        const double x = p.frequency / bin_hz;
        // The negated comparison also drops a NaN position, which must not become an index.
        if (!(x >= 0.0)) continue;
        const std::size_t i = num::floor_to<std::size_t>(x);
        // A point needs a right-hand neighbour, so one at or past the last grid point is left out.
        if (i + 1 >= m) continue;
        const double f = x - static_cast<double>(i);
        // Taking off the member's offset brings frames of different loudness to a common level
        // before they are averaged.
        const double v = p.level - (p.member < offsets.size() ? offsets[p.member] : 0.0);
        num_sum[i] += (1.0 - f) * p.weight * v;
        num_sum[i + 1] += f * p.weight * v;
        den[i] += (1.0 - f) * p.weight;
        den[i + 1] += f * p.weight;
    }
    std::vector<double> target(m, -200.0);
    std::vector<std::size_t> filled;
    for (std::size_t g = 0; g < m; ++g) {
        // Grid points with almost no weight count as holes, which avoids dividing by a value near
        // zero.
        if (den[g] > 1e-12) {
            target[g] = num_sum[g] / den[g];
            filled.push_back(g);
        }
    }
    // With nothing on the grid, `front` and `back` below would be undefined, so the flat -200 dB
    // target is returned.
    if (filled.empty()) return target;
    for (std::size_t g = 0; g < filled.front(); ++g) target[g] = target[filled.front()];
    for (std::size_t g = filled.back() + 1; g < m; ++g) target[g] = target[filled.back()];
    // Holes between filled points are bridged linearly. With -10 at point 4 and -30 at point 8,
    // point 5 has t = 0.25 and gets -15.
    for (std::size_t k = 0; k + 1 < filled.size(); ++k) {
        const std::size_t a = filled[k], b = filled[k + 1];
        for (std::size_t g = a + 1; g < b; ++g) {
            const double t = static_cast<double>(g - a) / static_cast<double>(b - a);
            target[g] = target[a] + t * (target[b] - target[a]);
        }
    }
    return target;
}

// Returns one curve per knot in time order, or none for an empty range. The order matters because
// `apply` searches the curves by time.
std::vector<NoteCurve> fit_range(std::span<const HarmonicFrame> frames, std::size_t start,
                                 std::size_t end, const HarmonicConfig& cfg, double rate) {
    std::vector<NoteCurve> curves;
    end = std::min(end, frames.size());
    if (end <= start) return curves;
    const double hop = cfg.multi_frame_hop_s * rate;
    std::vector<std::size_t> knots{start};
    for (std::size_t j = start + 1; j < end; ++j)
        if (frames[j].centre >= frames[knots.back()].centre + hop) knots.push_back(j);
    // The last frame is made a knot as well, so the frames of the range lie between knots. A range
    // of one frame has one knot.
    if (knots.back() != end - 1) knots.push_back(end - 1);

    const FitParameters params = fit_parameters(cfg);
    // The lower bound keeps the divisions by `span` defined when the setting is zero.
    const double span = num::nan_max(cfg.multi_frame_span_s, 1e-6);
    // Knots are fitted independently of each other, so they run on the compute pool, each
    // writing only its own slot.
    curves.resize(knots.size());
    zandrel_vocrest_math::pool::parallel_for(knots.size(), [&](std::size_t knot_index) {
        const std::size_t knot = knots[knot_index];
        const double t = frames[knot].centre;
        std::vector<SplatPoint> points;
        std::vector<std::size_t> members;
        std::size_t knot_member = 0;
        for (std::size_t j = start; j < end; ++j) {
            const double distance = std::fabs(frames[j].centre - t) / rate;
            // The span is both the window and the decay constant: the knot's own frame weighs 1,
            // and a frame a full span away still weighs about 0.37.
            if (!(distance <= span)) continue;
            const std::size_t m = members.size();
            // Remembers where the knot's own frame sits among the members, which the offset step
            // below needs as its reference.
            if (j == knot) knot_member = m;
            members.push_back(j);
            const double weight = std::exp(-distance / span);
            const HarmonicFrame& f = frames[j];
            for (std::size_t h = 0; h < f.amps.size(); ++h)
                if (!f.masked[h]) points.push_back({f.freqs[h], level_of(f.amps[h]), weight, m});
        }
        double lo = std::numeric_limits<double>::infinity(), hi = -lo, sum = 0.0;
        for (std::size_t j : members) {
            lo = std::min(lo, frames[j].f0);
            hi = std::max(hi, frames[j].f0);
            sum += frames[j].f0;
        }
        const double mean = members.empty() ? 0.0 : sum / static_cast<double>(members.size());
        const double spread = mean > 0.0 ? (hi - lo) / mean : 0.0;
        // Frames with different f0 place their harmonics at different frequencies, so together
        // they sample the curve more densely. The floor on the order applies only when that spread
        // is large enough. An f0 from 98 to 102 around a mean of 100 is a spread of 0.04.
        const double floor_term = spread >= cfg.multi_frame_min_spread ? params.order_floor_s * rate : 0.0;
        // The larger bound wins: a floor of 0.005 s at 48000 Hz is 240, against 120 for half a
        // period at 200 Hz with a scale of 1.
        double q = num::nan_max(floor_term, params.order_scale * rate / (2.0 * frames[knot].f0));
        q = num::nan_max(q, 1.0);
        // Orders are held where a transform can still be afforded.
        const std::uint64_t order =
            std::clamp<std::uint64_t>(num::saturating_cast<std::uint64_t>(q), 1, std::uint64_t{1} << 22);
        // Holds four times the order, as in `envelope::estimate`. The cap on the order keeps that
        // product at 2^24 or less.
        const std::size_t size = std::max(std::size_t{1} << std::clamp<std::uint32_t>(params.fft_log2, 2, 24),
                                          std::bit_ceil(static_cast<std::size_t>(order * 4)));
        const std::size_t grid_points = size / 2 + 1;
        const double bin_hz = (rate / 2.0) / static_cast<double>(size / 2);

        // The first target uses the raw levels. With zero level passes it goes straight to the
        // smoothing.
        std::vector<double> offsets(members.size(), 0.0);
        std::vector<double> target = splat_target(points, offsets, bin_hz, grid_points);
        std::vector<double> residual_sum(members.size());
        std::vector<std::size_t> residual_count(members.size());
        // Alternates two steps: measure how far each member lies above the current target on
        // average, then rebuild the target with those offsets removed. A member whose points all
        // sit 2 dB above the target gets an offset of 2.
        for (std::uint64_t pass = 0; pass < cfg.multi_frame_level_passes; ++pass) {
            std::fill(residual_sum.begin(), residual_sum.end(), 0.0);
            std::fill(residual_count.begin(), residual_count.end(), 0);
            for (const SplatPoint& p : points) {
                residual_sum[p.member] += p.level - read_grid(target, p.frequency, bin_hz);
                ++residual_count[p.member];
            }
            for (std::size_t m = 0; m < members.size(); ++m)
                if (residual_count[m] > 0)
                    offsets[m] = residual_sum[m] / static_cast<double>(residual_count[m]);
            // Shifts the offsets so that the knot's own frame has zero and the curve keeps that
            // frame's loudness. Offsets 1 and 3 with the knot second become -2 and 0.
            const double own = offsets.empty() ? 0.0 : offsets[knot_member];
            for (double& o : offsets) o -= own;
            target = splat_target(points, offsets, bin_hz, grid_points);
        }
        // Created inside the task because `true_envelope` takes the transform by mutable reference
        // and knots run at the same time.
        zandrel_vocrest_math::fft::RealFft fft(size);
        auto curve = std::make_shared<EnvelopeCurve>();
        curve->levels = envelope::true_envelope(target, order, cfg.envelope_iterations,
                                                cfg.envelope_peak_tolerance_db, fft);
        curve->bin_hz = bin_hz;
        curves[knot_index] = NoteCurve{std::move(curve), t};
    });
    return curves;
}

// Returns the curves of all ranges one after another, with no mark where one range ends and the
// next begins.
std::vector<NoteCurve> fit_note_curves(std::span<const HarmonicFrame> frames,
                                       const HarmonicConfig& cfg, double rate) {
    std::vector<NoteCurve> all;
    for (const NoteRange& range : note_ranges(frames, cfg, rate)) {
        auto curves = fit_range(frames, range.start, range.end, cfg, rate);
        for (auto& c : curves) all.push_back(std::move(c));
    }
    return all;
}

// The blend must not be null. The harmonic levels are renewed first, since the deviations and the
// masked amplitudes below are measured against them.
void set_envelope(HarmonicFrame& frame, std::shared_ptr<const EnvelopeBlend> blend) {
    const std::size_t n = frame.amps.size();
    for (std::size_t k = 1; k <= n && k <= frame.envelope_db.size(); ++k)
        frame.envelope_db[k - 1] = blend->at(static_cast<double>(k) * frame.f0);
    std::vector<double> deviations;
    for (std::size_t h = 0; h < n; ++h)
        if (!frame.masked[h] && frame.amps[h] > 0.0)
            deviations.push_back(20.0 * std::log10(frame.amps[h]) - frame.envelope_db[h]);
    if (!deviations.empty()) {
        // Takes the median deviation, so one stray harmonic does not shift the masked ones. With
        // an even count it is the upper middle value: -2, 0, 1, 5 gives 1.
        num::sort_total(std::span<double>(deviations));
        const double d = deviations[deviations.size() / 2];
        // A masked harmonic is placed on the envelope plus the typical deviation: -30 dB with d =
        // 2 gives 10^(-28/20), about 0.04. When no unmasked harmonic has a positive amplitude, the
        // masked amplitudes stay as they were.
        for (std::size_t h = 0; h < n; ++h)
            if (frame.masked[h]) frame.amps[h] = std::pow(10.0, (frame.envelope_db[h] + d) / 20.0);
    }
    frame.note_envelope = std::move(blend);
}

void apply(std::span<HarmonicFrame> frames, const HarmonicConfig& cfg, double rate) {
    // Ranges are fitted side by side and each frame then takes its blend on its own: a range
    // reads only its own frames and every frame writes only itself.
    const std::vector<NoteRange> ranges = note_ranges(frames, cfg, rate);
    std::vector<std::vector<NoteCurve>> fitted(ranges.size());
    zandrel_vocrest_math::pool::parallel_for(ranges.size(), [&](std::size_t r) {
        fitted[r] = fit_range(frames, ranges[r].start, ranges[r].end, cfg, rate);
    });
    // The number of ranges serves as the mark for a frame that lies in no range.
    std::vector<std::size_t> range_of(frames.size(), ranges.size());
    for (std::size_t r = 0; r < ranges.size(); ++r)
        for (std::size_t i = ranges[r].start; i < ranges[r].end; ++i) range_of[i] = r;
    zandrel_vocrest_math::pool::parallel_for(
        frames.size(),
        [&](std::size_t i) {
            if (range_of[i] == ranges.size()) return;
            const std::vector<NoteCurve>& curves = fitted[range_of[i]];
            const std::size_t count = curves.size();
            if (count == 0) return;
            const double c = frames[i].centre;
            // Finds the knots around the frame. For knot times 0, 100 and 200 and a centre of 130,
            // two knots lie at or before it, so hi = 2, lo = 1 and the weight is 0.3. Before the
            // first or from the last knot on, both indices coincide.
            std::size_t at_or_before = 0;
            while (at_or_before < count && curves[at_or_before].time <= c) ++at_or_before;
            const std::size_t hi = std::min(at_or_before, count - 1);
            const std::size_t lo = (c < curves[hi].time && hi > 0) ? hi - 1 : hi;
            double weight = 0.0;
            // Equal times leave the weight at zero, which also avoids a division by zero.
            if (curves[lo].time < curves[hi].time)
                weight = num::clamp((c - curves[lo].time) / (curves[hi].time - curves[lo].time), 0.0, 1.0);
            auto blend = std::make_shared<EnvelopeBlend>(EnvelopeBlend{curves[lo].curve, curves[hi].curve, weight});
            set_envelope(frames[i], std::move(blend));
        },
        frames_per_task);
}

// Compares the two lists in full before the first write, so a return of false leaves `frames`
// untouched. Centres and f0 must be exactly equal. A frame whose source has no blend keeps its own
// envelope.
bool transfer(std::span<HarmonicFrame> frames, std::span<const HarmonicFrame> source_frames) {
    if (frames.size() != source_frames.size()) return false;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].centre != source_frames[i].centre || frames[i].f0 != source_frames[i].f0)
            return false;
    zandrel_vocrest_math::pool::parallel_for(
        frames.size(),
        [&](std::size_t i) {
            if (source_frames[i].note_envelope) set_envelope(frames[i], source_frames[i].note_envelope);
        },
        frames_per_task);
    return true;
}

}  // namespace zandrel_vocrest_render::harmonic::envelope_multiframe
