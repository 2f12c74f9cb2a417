// Sections: measures and gains · the reshaping pass · tail synthesis
#include "zandrel_vocrest_render/partials.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/window.h"

namespace zandrel_vocrest_render::partials {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::fft::Complex;

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
// Frames longer than about 1.4 s at 48 kHz would not be partial measures any more.
constexpr std::size_t largest_fft = std::size_t{1} << 16;

/// Number of leading content partials: 1 + the last index whose amplitude is positive and
/// within `range_db` of the strongest.
std::size_t content_count(std::span<const float> amps, float range_db) {
    // Weak partials in the middle still count, because only the last index that passes matters.
    // With a 40 dB range and amplitudes 1, 0.001, 0.02, 0.005 the floor is 0.01, the third entry
    // is the last to reach it, and the count is 3.
    float strongest = 0.0f;
    for (float a : amps) strongest = numeric::nan_max(strongest, a);
    const double floor = static_cast<double>(strongest) * std::pow(10.0, -static_cast<double>(range_db) / 20.0);
    std::size_t count = 0;
    // The separate test for a positive amplitude matters for silence: there the floor is 0 as
    // well, and without it a list of zeros would count as all content. An empty or silent list
    // gives 0.
    for (std::size_t i = 0; i < amps.size(); ++i)
        if (amps[i] > 0.0f && static_cast<double>(amps[i]) >= floor) count = i + 1;
    return count;
}

/// Linear read of `values` at x clamped to [0, size - 1].
double read_clamped(std::span<const float> values, double x) {
    if (values.empty()) return 0.0;
    const double top = static_cast<double>(values.size() - 1);
    x = numeric::clamp(x, 0.0, top);
    // Converting NaN to an integer is undefined, so a NaN position has to be replaced before the
    // cast below.
    if (std::isnan(x)) x = 0.0;
    const auto i = static_cast<std::size_t>(x);
    // At the last entry j equals i, so the interpolation adds nothing and does not read past the
    // end. Reading 10, 20, 40 at 1.25 gives 20 + 0.25 × 20 = 25.
    const std::size_t j = std::min(i + 1, values.size() - 1);
    return values[i] + (x - static_cast<double>(i)) * (static_cast<double>(values[j]) - values[i]);
}

double clamp01(double x) { return numeric::clamp(x, 0.0, 1.0); }

}  // namespace

// ---- measures and gains --------------------------------------------------------------

std::vector<float> to_db(std::span<const float> amps) {
    // Amplitudes are held to at least 1e-12, so a silent partial becomes -240 dB rather than minus
    // infinity and the later sums and differences stay finite.
    std::vector<float> out(amps.size());
    for (std::size_t i = 0; i < amps.size(); ++i)
        out[i] = static_cast<float>(20.0 * std::log10(std::max(static_cast<double>(amps[i]), 1e-12)));
    return out;
}

// Measures the amplitude of each harmonic of `f0`: finds the strongest bin near the harmonic, adds
// the powers of the bins around it and scales the root back to a sine's amplitude. Entry k - 1
// belongs to partial k. The scale assumes a Hann-windowed frame of `fft_size` samples, which is
// what `analyse` produces. The result is empty when `f0` is not positive (NaN included) or lies
// above 0.45 of the sample rate.
std::vector<float> partial_amps(std::span<const Complex> spectrum, std::size_t fft_size, double sample_rate,
                                double f0, const PartialConfig& config) {
    std::vector<float> amps;
    if (!(f0 > 0.0) || spectrum.empty() || fft_size == 0) return amps;
    const double bin_width = sample_rate / static_cast<double>(fft_size);
    // Partials stop at 0.45 of the sample rate, a little below the Nyquist frequency. At 48000 Hz
    // and an f0 of 200 Hz that allows 21600 / 200 = 108 partials, unless `max_partials` is lower.
    // Taking the minimum before the cast also bounds the value for a tiny f0.
    const auto count = static_cast<std::size_t>(std::min<double>(
        static_cast<double>(config.max_partials), std::floor(0.45 * sample_rate / f0)));
    const auto bins = static_cast<std::int64_t>(spectrum.size());
    // The peak is searched a quarter of the partial spacing to either side, but at least one bin.
    // For 200 Hz, 48000 Hz and 2048 points a bin is 23.44 Hz wide, so e is 2.13; partial 1 lies at
    // bin 8.53 and bins 6 to 11 are searched.
    const double e = std::max(0.25 * f0 / bin_width, 1.0);
    // Power is summed over one or two bins on each side of the peak. The limit of half the partial
    // spacing keeps closely spaced partials from being added into each other; at least one
    // neighbour is always taken.
    const std::int64_t u = std::max<std::int64_t>(
        std::min<std::int64_t>(numeric::floor_to<std::int64_t>(0.5 * f0 / bin_width), 2), 1);
    amps.resize(count);
    for (std::size_t k = 1; k <= count; ++k) {
        const double x = static_cast<double>(k) * f0 / bin_width;
        const std::int64_t lo = std::max<std::int64_t>(numeric::floor_to<std::int64_t>(x - e), 0);
        const std::int64_t hi = std::min<std::int64_t>(numeric::ceil_to<std::int64_t>(x + e), bins - 1);
        std::int64_t peak = lo;
        // Starting below zero lets a band of zero power still select a bin.
        float best = -1.0f;
        for (std::int64_t b = lo; b <= hi; ++b) {
            const float p = spectrum[static_cast<std::size_t>(b)].norm();
            if (p >= best) {  // the higher bin on equal powers
                best = p;
                peak = b;
            }
        }
        double sum = 0.0;
        for (std::int64_t b = std::max<std::int64_t>(peak - u, 0); b <= std::min(peak + u, bins - 1); ++b)
            sum += spectrum[static_cast<std::size_t>(b)].norm();
        // A Hann-windowed sine of amplitude A that sits on a bin has magnitude A × N / 4 there and
        // half of that in both neighbours, so the powers sum to 1 + 0.25 + 0.25 = 1.5 times the
        // peak's. Dividing by 1.5 and multiplying the root by 4 / N therefore returns A.
        amps[k - 1] = static_cast<float>(std::sqrt(sum / 1.5) * 4.0 / static_cast<double>(fft_size));
    }
    return amps;
}

// Gives the dB gains that move `measured` towards the shape of `targets` (dB) without changing the
// summed amplitude of the targeted partials, as long as no gain meets the limit. Only the relative
// levels of the targets matter. A partial without a target gets 0 dB; no usable target or no
// measured amplitude gives no result at all, which callers treat differently from a list of zeros.
std::optional<std::vector<float>> gains_toward(std::span<const std::optional<float>> targets,
                                               std::span<const float> measured, const PartialConfig& config) {
    const std::size_t n = std::min(targets.size(), measured.size());
    double total_measured = 0.0, total_target = 0.0;
    std::size_t with_target = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Both totals must run over the same partials; an untargeted partial in only one of them
        // would shift every gain.
        if (!targets[i]) continue;
        ++with_target;
        total_measured += measured[i];
        total_target += std::pow(10.0, static_cast<double>(*targets[i]) / 20.0);
    }
    if (with_target == 0 || !(total_target > 0.0) || !(total_measured > 0.0)) return std::nullopt;
    // Measured amplitudes 1 and 1 with targets 0 and -6.02 dB total 2 and 1.5, so the offset is
    // 2.5 dB and the gains are +2.5 and -3.52 dB. The amplitudes become 1.33 and 0.67, which again
    // add up to 2.
    const double offset = 20.0 * std::log10(total_measured / total_target);
    const double limit = config.max_correction_db;
    std::vector<float> gains(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        if (!targets[i]) continue;
        const double g = static_cast<double>(*targets[i]) + offset -
                         20.0 * std::log10(std::max(static_cast<double>(measured[i]), 1e-12));
        // The limit is applied after the offset, so a limited gain is not made up for by the other
        // partials.
        gains[i] = static_cast<float>(numeric::clamp(g, -limit, limit));
    }
    return gains;
}

// Gains that give the output partials the source's spectral envelope, moved by `formant_ratio`.
// The target levels are read from the source partials in dB and balanced by `gains_toward`;
// `strength` then scales the finished dB gains, so 0.5 applies half of each correction in dB.
std::optional<std::vector<float>> partial_gains(std::span<const float> source_amps, std::size_t count,
                                                double pitch_ratio, double formant_ratio,
                                                std::span<const float> output_amps, float strength,
                                                const PartialConfig& config) {
    const std::size_t content = content_count(source_amps, config.content_range_db);
    const std::vector<float> levels = to_db(source_amps.first(content));
    std::vector<std::optional<float>> targets(count);
    for (std::size_t j = 1; j <= count; ++j) {
        // Output partial j lies at j × pitch_ratio source fundamentals, and its level comes from
        // the source frequency that the formant shift moves there. With a pitch ratio of 2 and a
        // formant ratio of 1, output partial 3 takes the level of source partial 6, and a content
        // of 10 leaves targets for partials 1 to 5 only.
        const double e = static_cast<double>(j) * pitch_ratio / formant_ratio;
        if (!(e <= static_cast<double>(content))) continue;
        // Partial numbers start at 1 and list indices at 0, hence e - 1. Below the first partial
        // the read stays at the first level, and the fall is subtracted in proportion: e = 0.5
        // costs half of `low_fall_db_per_partial`.
        targets[j - 1] = static_cast<float>(read_clamped(levels, e - 1.0) -
                                            std::max(1.0 - e, 0.0) * config.low_fall_db_per_partial);
    }
    auto gains = gains_toward(targets, output_amps, config);
    if (!gains) return std::nullopt;
    for (float& g : *gains) g *= strength;
    return gains;
}

// ---- the reshaping pass -----------------------------------------------------------------

namespace {

/// The reshaping context of one call: the FFT plan, the window and scratch lists.
struct Work {
    // Holds the FFT length; the window, frame and `back` have n entries, the spectra n / 2 + 1.
    // The buffers are reused by each frame, so their contents last only until the next frame or
    // `analyse` call.
    std::size_t n = 0;
    double rate = 0.0;
    zandrel_vocrest_math::fft::RealFft fft;
    std::vector<float> window;
    std::vector<float> frame;
    std::vector<Complex> spectrum;
    std::vector<Complex> delta;
    std::vector<float> back;

    Work(std::size_t size, double sample_rate)
        : n(size), rate(sample_rate), fft(size), window(zandrel_vocrest_math::window::hann(size)),
          frame(size), spectrum(size / 2 + 1), delta(size / 2 + 1), back(size) {}
};

/// The windowed spectrum of `signal` from `first` (samples outside read 0) into `work.spectrum`.
void analyse(Work& work, std::span<const float> signal, std::int64_t first) {
    // `first` may be negative or lie past the end: frames overhang both ends of the signal, and
    // the positions outside are filled with 0 so that nothing stays from the previous frame.
    const auto size = static_cast<std::int64_t>(signal.size());
    for (std::size_t i = 0; i < work.n; ++i) {
        const std::int64_t at = first + static_cast<std::int64_t>(i);
        work.frame[i] = (at >= 0 && at < size) ? signal[static_cast<std::size_t>(at)] * work.window[i] : 0.0f;
    }
    work.fft.forward(work.frame, work.spectrum);
}

}  // namespace

// Corrects the partial levels of `out` frame by frame. Each frame compares the output's partials
// with those of the source at the mapped position, turns the gains into a difference spectrum and
// overlap-adds it onto `out`. Frames with nothing to correct leave the samples as they are. The
// synthetic upper partials are collected as `TailFrame`s and added after the last frame.
void reshape(std::span<float> out, std::span<const float> samples, std::int64_t start,
             const zandrel_vocrest_model::Frames& frames, const timemap::TimeMap& time_map,
             const pitch::ShiftCurves& curves, const PartialConfig& config) {
    if (out.empty() || !config.enabled) return;
    const double rate = static_cast<double>(frames.sample_rate);
    const double raw = std::floor(config.window_seconds * rate);
    // Written as a negated comparison so that a NaN window length also returns here, before it is
    // cast to an integer.
    if (!(raw >= 2.0) || frames.hop == 0) return;
    // The length is rounded up to a power of two: 0.04 s at 48000 Hz is 1920 samples and gives
    // 2048. Very long windows take the cap before the cast, so the cast and `bit_ceil` stay in
    // range.
    const std::size_t n = raw >= static_cast<double>(largest_fft) ? largest_fft : std::bit_ceil(static_cast<std::size_t>(raw));
    Work work(n, rate);
    const double bin_width = rate / static_cast<double>(n);
    // Frames overlap and add into `out`, so the analysis reads this copy. Reading `out` itself
    // would make each frame measure, and correct again, what the frames before it had added.
    const std::vector<float> measured(out.begin(), out.end());
    const auto len = static_cast<std::int64_t>(out.size());
    const auto half = static_cast<std::int64_t>(n / 2);
    const auto quarter = static_cast<std::int64_t>(n / 4);
    const double hop = static_cast<double>(frames.hop);
    const auto track_len = static_cast<std::int64_t>(frames.f0_hz.size());
    // The ramps are divisors below; a minimum of 1 cent keeps a setting of 0 from dividing by zero
    // and makes it a nearly hard switch.
    const double ramp_rel = std::max(static_cast<double>(config.relative_shift_ramp_cents), 1.0);
    const double ramp_pitch = std::max(static_cast<double>(config.pitch_ramp_cents), 1.0);
    std::vector<TailFrame> tail_frames;
    std::vector<std::optional<float>> targets;

    // Starting a full frame early and moving by a quarter frame puts four frames over each output
    // sample, the first ones included. The window sum relied on at the end of the loop needs this.
    // The frame centres also reach beyond both ends of `out`, so the tail can be interpolated over
    // its whole length.
    for (std::int64_t frame_start = -static_cast<std::int64_t>(n); frame_start < len; frame_start += quarter) {
        const std::int64_t c = frame_start + half;
        // Starts as a frame without a tail, with a NaN fundamental. Every path through the loop
        // must push one, even when the frame is skipped: `synthesise_tail` takes neighbouring
        // entries to be one hop apart.
        TailFrame tail{{}, c, std::numeric_limits<float>::quiet_NaN()};
        // The frame centre is an output position; its inverse in the time map is the source
        // position that supplies the pitch, the shifts and the source spectrum.
        const double s = time_map.inverse(static_cast<double>(start + c));
        const std::int64_t index = numeric::round_to<std::int64_t>(s / hop);
        const double f0 = (index >= 0 && index < track_len) ? frames.f0_hz[static_cast<std::size_t>(index)] : std::nan("");
        // Rejects NaN, infinite, zero and subnormal values along with positions outside the pitch
        // track. Such a frame has no partials to measure.
        if (!(std::isnormal(f0) && f0 > 0.0)) {
            tail_frames.push_back(std::move(tail));
            continue;
        }
        const double c_p = curves.pitch_at(frames, s);
        const double c_f = curves.formant_at(frames, s);
        const double d = c_f - c_p;
        // Rises from 0 at the minimum shift to 1 one ramp further on. With a minimum of 100 and a
        // ramp of 200 cents, a difference of 200 cents gives 0.5.
        double w_rel = clamp01((std::abs(d) - config.min_relative_shift_cents) / ramp_rel);
        // When the formants move less far up than the pitch, the weight also falls back to 0 as
        // the difference nears `down_limit_cents`, or is 0 throughout when `correct_envelope_down`
        // is off.
        if (d < 0.0)
            w_rel = config.correct_envelope_down
                        ? w_rel * clamp01((config.down_limit_cents - std::abs(d)) / ramp_rel)
                        : 0.0;
        const double w_pitch = clamp01((std::abs(c_p) - config.min_pitch_cents) / ramp_pitch);
        // The grains rule has nothing to do once both weights are 0. The other rule also corrects
        // each partial's own level, so it is skipped only if the pitch shift is below
        // `min_fine_cents` as well.
        if (w_rel <= 0.0 && w_pitch <= 0.0 &&
            (config.rule == PartialRule::grains || std::abs(c_p) < config.min_fine_cents)) {
            tail_frames.push_back(std::move(tail));
            continue;
        }
        // Shifts are in cents, 1200 to the octave: +1200 gives a ratio of 2, -1200 a ratio of 0.5.
        const double r_p = std::exp2(c_p / 1200.0), r_f = std::exp2(c_f / 1200.0);
        const double f_out = f0 * r_p;
        const double w = std::max(w_pitch, r_p < r_f ? w_rel : 0.0);
        // Set before the content check, so a voiced frame that ends up without a tail still passes
        // its fundamental to the phase of the tail synthesis.
        tail.f0 = static_cast<float>(f_out);

        // Both frames are centred on matching instants, the source one on s and the output one on
        // c.
        analyse(work, samples, numeric::round_to<std::int64_t>(s) - half);
        const std::vector<float> source_amps = partial_amps(work.spectrum, n, rate, f0, config);
        // The order matters: this call overwrites the source spectrum, whose amplitudes must
        // already have been taken, and leaves the output spectrum in `work`, from which the
        // difference spectrum is built below.
        analyse(work, measured, frame_start);
        const std::vector<float> output_amps = partial_amps(work.spectrum, n, rate, f_out, config);
        const std::size_t outputs = output_amps.size();

        const std::size_t content = std::min(content_count(source_amps, config.content_range_db), outputs);
        if (content == 0) {
            tail_frames.push_back(std::move(tail));
            continue;
        }
        const double cut = content < outputs ? w : 0.0;

        std::optional<std::vector<float>> gains;
        if (config.rule == PartialRule::grains) {
            if (w_rel > 0.0)
                gains = partial_gains(source_amps, outputs, r_p, r_f, output_amps, static_cast<float>(w_rel), config);
        } else {
            // Counted again without the limit to `outputs`: when the pitch is raised, source
            // partials above the output's last one are still needed for the envelope.
            const std::size_t source_content = content_count(source_amps, config.content_range_db);
            const std::vector<float> levels = to_db(std::span<const float>(source_amps).first(source_content));
            std::vector<float> envelope(levels.size());
            const double nw = config.envelope_neighbour_weight;
            // Smooths the levels with their neighbours, dividing by the weights actually used so
            // the two end partials are not pulled down. With a neighbour weight of 0.5, levels of
            // -10, -20, -10 dB give (-20 - 5 - 5) / 2 = -15 dB in the middle.
            for (std::size_t j = 0; j < levels.size(); ++j) {
                double sum = levels[j], weight = 1.0;
                if (j > 0) sum += nw * levels[j - 1], weight += nw;
                if (j + 1 < levels.size()) sum += nw * levels[j + 1], weight += nw;
                envelope[j] = static_cast<float>(sum / weight);
            }
            // The envelope moves the targets only when the formant ratio is below the pitch ratio;
            // otherwise k is 0 and each target is the partial's own source level.
            const double k = r_f < r_p ? w_rel : 0.0;
            targets.assign(outputs, std::nullopt);
            for (std::size_t j = 1; j <= outputs; ++j) {
                // The source level of the same partial index; partials beyond the source's
                // content have none.
                if (j - 1 >= levels.size()) continue;
                const double e = static_cast<double>(j) * r_p / r_f;
                if (e <= static_cast<double>(source_content)) {
                    const double env = read_clamped(envelope, e - 1.0) -
                                       std::max(1.0 - e, 0.0) * config.low_fall_db_per_partial;
                    // Keeps the partial's own deviation from the smooth envelope and moves only
                    // the envelope part, by the share k.
                    targets[j - 1] = static_cast<float>(levels[j - 1] + k * (env - envelope[j - 1]));
                } else if (k <= 0.0) {
                    targets[j - 1] = levels[j - 1];
                }
            }
            auto fine = gains_toward(targets, output_amps, config);
            if (fine) {
                // Blends the two corrections in dB. `partial_gains` has already scaled its part by
                // `w_rel`, so this part takes the rest: at a weight of 0.25, a fine gain of 4 dB
                // and an envelope gain of -2 dB give 3 - 0.5 = 2.5 dB.
                const auto keep = static_cast<float>(1.0 - w_rel);
                for (float& g : *fine) g *= keep;
                if (w_rel > 0.0) {
                    const auto envelope_gains =
                        partial_gains(source_amps, outputs, r_p, r_f, output_amps, static_cast<float>(w_rel), config);
                    if (envelope_gains)
                        for (std::size_t j = 0; j < fine->size() && j < envelope_gains->size(); ++j)
                            (*fine)[j] += (*envelope_gains)[j];
                }
                gains = std::move(fine);
            }
        }

        // The synthetic tail above the shifted content edge.
        tail.amps.assign(content, 0.0f);
        // The zeros just assigned stand for the content partials, so that what is appended lands
        // at index partial - 1 and the synthesis adds nothing below the edge. At least two content
        // partials are needed because the base level averages the last two.
        if (gains && r_f > r_p && content > 1 && content < outputs) {
            auto corrected = [&](std::size_t j) {
                return 20.0 * std::log10(std::max(static_cast<double>(output_amps[j - 1]), 1e-12)) + (*gains)[j - 1];
            };
            const double base = 0.5 * (corrected(content) + corrected(content - 1));
            const std::size_t partials = std::min<std::size_t>(outputs - content, config.tail_partials);
            // The upper edge of the source content after the formant shift, in output partials. A
            // content of 20 with a formant ratio of 1.5 and a pitch ratio of 1 gives 30.75, plus
            // the extra partials.
            const double edge = r_f * (static_cast<double>(content) + 0.5) / r_p + config.tail_plateau_extra_partials;
            for (std::size_t t = 1; t <= partials; ++t) {
                double level = base + config.tail_step_db;
                // The first tail partial has a step level of its own. The following ones stay on
                // the plateau up to the edge, then drop once and fall with the slope: partial 33
                // over an edge of 30.75 is 2.25 partials down the slope.
                if (t >= 2) {
                    const double x = std::max(static_cast<double>(content + t) - edge, 0.0);
                    level = base + config.tail_plateau_db +
                            (x > 0.0 ? config.tail_slope_db_per_partial * x + config.tail_drop_db : 0.0);
                }
                tail.amps.push_back(static_cast<float>(std::pow(10.0, level / 20.0) * w_rel));
            }
        }

        if (gains || cut > 0.0) {
            const std::size_t gain_count = gains ? gains->size() : 0;
            bool any = false;
            work.delta.assign(work.spectrum.size(), Complex{});
            for (std::size_t b = 1; b < work.spectrum.size(); ++b) {
                const double harmonic = static_cast<double>(b) * bin_width / f_out;
                const std::int64_t p = numeric::round_to<std::int64_t>(harmonic);
                const Complex x = work.spectrum[b];
                if (p >= 1 && static_cast<std::size_t>(p) <= gain_count) {
                    // The spectrum holds only the change, since the result is added to the
                    // existing samples. A gain of +6.02 dB gives a factor of 1 (the bin is added
                    // once more), and -6.02 dB gives -0.5.
                    const auto factor = static_cast<float>(std::pow(10.0, (*gains)[static_cast<std::size_t>(p - 1)] / 20.0) - 1.0);
                    work.delta[b] = x * factor;
                    any = true;
                } else if (cut > 0.0 && p > static_cast<std::int64_t>(content) &&
                           std::abs(harmonic - static_cast<double>(p)) <= config.cut_band) {
                    // Adding -w times the bin leaves 1 - w of it.
                    work.delta[b] = x * static_cast<float>(-w);
                    any = true;
                }
            }
            if (any) {
                work.fft.inverse(work.delta, work.back);
                for (std::size_t i = 0; i < n; ++i) {
                    const std::int64_t at = frame_start + static_cast<std::int64_t>(i);
                    // The frame is windowed a second time here, so overlapping frames weigh by the
                    // squared Hann window. At quarter-frame steps the squares sum to 1.5
                    // everywhere (0 + 0.25 + 1 + 0.25 at a frame centre), hence the division.
                    // Another hop or window needs another divisor.
                    if (at >= 0 && at < len)
                        out[static_cast<std::size_t>(at)] += work.back[i] * work.window[i] / 1.5f;
                }
            }
        }
        tail_frames.push_back(std::move(tail));
    }
    // The hop must be the frame step used above, because the synthesis interpolates over it.
    synthesise_tail(tail_frames, out, rate, static_cast<double>(quarter));
}

// ---- tail synthesis ------------------------------------------------------------------------

void synthesise_tail(std::span<const TailFrame> frames, std::span<float> out, double sample_rate, double hop) {
    // Adds sine partials to `out`, interpolating fundamental and amplitudes linearly between
    // neighbouring frames. It needs two frames for one segment, and their positions must be `hop`
    // samples apart for the phase to join up.
    if (frames.size() < 2 || !(hop > 0.0) || !(sample_rate > 0.0)) return;
    // Fundamentals: non-finite ones take the last finite value before them, leading ones the first.
    std::vector<double> f0(frames.size(), 0.0);
    // Fundamentals of NaN, 100, NaN, 120 become 100, 100, 100, 120. Without this a single unvoiced
    // frame would turn the running phase into NaN for the rest of the signal.
    double first_finite = 0.0;
    for (const TailFrame& f : frames)
        if (std::isfinite(f.f0)) {
            first_finite = f.f0;
            break;
        }
    double last = first_finite;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (std::isfinite(frames[i].f0)) last = frames[i].f0;
        f0[i] = last;
    }
    std::size_t most = 0;
    for (const TailFrame& f : frames) most = std::max(most, f.amps.size());
    // Start phase of each partial, as its cosine and sine.
    std::vector<double> cos_theta(most), sin_theta(most);
    for (std::size_t v = 1; v <= most; ++v) {
        // The start phases are scattered so the partials do not all peak together, yet they depend
        // only on the partial number, so the same input gives the same output on each run. The low
        // 24 bits divided by 2^24 give a fraction of a turn below 1.
        std::uint64_t h = static_cast<std::uint64_t>(v + 1) * 0x9e3779b97f4a7c15ULL;
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9ULL;
        const double theta = static_cast<double>((h ^ (h >> 32)) & 0xffffffULL) / 16777216.0 * two_pi;
        cos_theta[v - 1] = std::cos(theta);
        sin_theta[v - 1] = std::sin(theta);
    }
    const auto len = static_cast<std::int64_t>(out.size());
    double phase = 0.0;
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        const TailFrame& a = frames[i];
        const TailFrame& b = frames[i + 1];
        const double fa = f0[i], fb = f0[i + 1];
        const std::size_t partials = std::max(a.amps.size(), b.amps.size());
        // Segments without a positive amplitude skip the costly sample loop but still advance the
        // phase below.
        bool has_tail = false;
        for (std::size_t v = 0; v < partials && !has_tail; ++v) {
            const float av = v < a.amps.size() ? a.amps[v] : 0.0f;
            const float bv = v < b.amps.size() ? b.amps[v] : 0.0f;
            has_tail = av > 0.0f || bv > 0.0f;
        }
        if (has_tail && a.position < b.position) {
            // The segment is clipped to the output, while `delta` is still counted from the
            // frame's own position: a segment starting at -512 enters sample 0 with a delta of
            // 512, so phase and fade are right from the first sample.
            const std::int64_t from = std::max<std::int64_t>(a.position, 0);
            const std::int64_t to = std::min(b.position, len);
            for (std::int64_t m = from; m < to; ++m) {
                const double delta = static_cast<double>(m - a.position);
                // The integral of a fundamental running linearly from fa to fb. At delta = hop it
                // equals the mean of the two times the hop, exactly what is added to `phase` after
                // the segment, so the segments join without a jump.
                const double phi = ((fb - fa) * 0.5 * delta * delta / hop + fa * delta) * two_pi / sample_rate + phase;
                // cos(theta_v + v phi) as the real part of e^(i theta_v) (e^(i phi))^v: one
                // cosine and sine per sample, the powers by complex multiplication.
                const double c1 = std::cos(phi), s1 = std::sin(phi);
                double re = c1, im = s1;
                double acc = 0.0;
                for (std::size_t v = 1; v <= partials; ++v) {
                    // A partial that one frame lacks counts as 0 there and fades in or out over
                    // the segment: from 0 to 0.02 over 512 samples, it stands at 0.005 after 128.
                    const double av = v <= a.amps.size() ? a.amps[v - 1] : 0.0;
                    const double bv = v <= b.amps.size() ? b.amps[v - 1] : 0.0;
                    if (av > 0.0 || bv > 0.0)
                        acc += (av + (bv - av) * delta / hop) * (cos_theta[v - 1] * re - sin_theta[v - 1] * im);
                    // This rotation must run for silent partials too, since each power is built
                    // from the one before. The new real part is kept aside because the imaginary
                    // part still needs the old one.
                    const double next_re = re * c1 - im * s1;
                    im = re * s1 + im * c1;
                    re = next_re;
                }
                out[static_cast<std::size_t>(m)] += static_cast<float>(acc);
            }
        }
        // Advanced for each segment, with or without a tail, so that a tail returning after a gap
        // continues on the same phase track.
        phase += ((fa + fb) / 2.0) * hop * two_pi / sample_rate;
    }
}

}  // namespace zandrel_vocrest_render::partials
