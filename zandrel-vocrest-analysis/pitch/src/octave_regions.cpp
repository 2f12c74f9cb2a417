/*
 * Rechecks the network's pitch by running it on the same samples under a shifted sample rate,
 * which scales the pitch it hears and the time it sees by one ratio. Either the whole signal is
 * run again, or only the regions where the first pass was unsure. The second pass is mapped back
 * to first-pass frames by time, with its pitch still on the shifted scale. apply_octave_check then
 * divides that pitch by the ratio and decides frame by frame which pass to keep. The ratio from
 * shift_for must be used in all these steps, and region bounds count network frames, not analysis
 * frames.
 */
#include "zandrel_vocrest_analysis/octave_regions.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::octave_regions {

namespace num = zandrel_vocrest_math::numeric;

// The ratio is taken back from the rounded rate, so it matches what the network is told. For 44100
// Hz and 5 semitones, 58866.4 becomes 58866 and the ratio 1.33483 rather than 1.33484. A zero rate
// keeps the unrounded ratio, which avoids a division by zero.
Shift shift_for(std::uint32_t sample_rate, double semitones) {
    const double ratio = std::exp2(semitones / 12.0);
    const double shifted = num::clamp(num::round_half_away(ratio * static_cast<double>(sample_rate)),
                                      0.0, 4294967295.0);
    Shift shift;
    shift.rate = num::saturating_cast<std::uint32_t>(shifted);
    shift.ratio = sample_rate == 0 ? ratio
                                   : static_cast<double>(shift.rate) / static_cast<double>(sample_rate);
    return shift;
}

namespace {

// Tells whether an analysis frame under network frame j has a candidate about an octave from p
// whose score is close to that frame's smallest.
bool yin_supports(const YinInput& yin, std::size_t j, float p, double frame_seconds,
                  std::uint32_t sample_rate, const NeuralConfig& neural) {
    const std::size_t a = num::floor_to<std::size_t>(static_cast<double>(j) * network_frame_seconds /
                                                     frame_seconds);
    // At least one analysis frame is looked at, even when the hop is longer than a network frame.
    // If network frames last 16 ms and the hop is 5 ms, j = 2 covers analysis frames 6 to 8.
    const std::size_t b = std::max(
        a + 1, num::floor_to<std::size_t>(static_cast<double>(j + 1) * network_frame_seconds /
                                          frame_seconds));
    for (std::size_t f = a; f < b && f < yin.candidates.size(); ++f) {
        const auto list = yin.candidates[f];
        if (list.empty()) continue;
        float smallest = std::numeric_limits<float>::infinity();
        for (const auto& c : list) smallest = std::min(smallest, c.score);
        for (const auto& c : list) {
            const double frequency = static_cast<double>(sample_rate) / static_cast<double>(c.lag);
            const double cents = std::fabs(1200.0 * std::log2(frequency / static_cast<double>(p)));
            // The distance is already absolute, so both octaves count: for p = 220, candidates at
            // 110 and at 440 each give 1200 cents.
            if (std::fabs(cents - 1200.0) <= neural.octave_alt_cents &&
                c.score <= smallest + neural.octave_alt_dip_margin)
                return true;
        }
    }
    return false;
}

}  // namespace

// Regions come out in ascending order, half-open and without overlap, so no frame belongs to two
// of them and their results can be written back in any order.
std::vector<OctaveRegion> octave_regions(const PriorTrack& pass, const YinInput& yin,
                                         std::uint32_t sample_rate, const NeuralConfig& neural) {
    std::vector<OctaveRegion> regions;
    const std::size_t count = std::min(pass.pitch.size(), pass.confidence.size());
    const double frame_seconds =
        static_cast<double>(yin.hop) / static_cast<double>(std::max<std::uint32_t>(sample_rate, 1));
    const std::size_t pad = neural.octave_region_pad_frames;
    for (std::size_t j = 0; j < count; ++j) {
        const float p = pass.pitch[j];
        const float c = pass.confidence[j];
        // A NaN pitch or confidence fails these comparisons, and a confidence of exactly zero is
        // passed over as well.
        if (!(p > 0.0f && c > 0.0f && c < neural.octave_alt_max_confidence)) continue;
        if (neural.octave_alt_require_yin &&
            !yin_supports(yin, j, p, frame_seconds, sample_rate, neural))
            continue;
        OctaveRegion region{j >= pad ? j - pad : 0, std::min(j + pad + 1, count)};
        // With a pad of 5, frames 20 and 33 give 15 to 26 and 28 to 39; a merge distance of 2
        // joins them into 15 to 39.
        if (!regions.empty() && regions.back().end + neural.octave_region_merge_frames >= region.start)
            regions.back().end = std::max(regions.back().end, region.end);
        else
            regions.push_back(region);
    }
    return regions;
}

// Sums the lengths as they are, so overlapping regions would count twice. A total of zero is
// treated as one.
double covered_share(std::span<const OctaveRegion> regions, std::size_t total) {
    std::size_t sum = 0;
    for (const auto& r : regions) sum += r.end - r.start;
    return static_cast<double>(sum) / static_cast<double>(std::max<std::size_t>(total, 1));
}

std::vector<Upshifted> upshifted_frames(const PriorTrack& second_pass, std::size_t count,
                                        double ratio) {
    std::vector<Upshifted> out(count);
    const std::size_t available = std::min(second_pass.pitch.size(), second_pass.confidence.size());
    for (std::size_t i = 0; i < count; ++i) {
        // The shifted signal runs faster by the ratio, so first-pass frame i is found earlier: at
        // ratio 1.25, frame 100 reads frame 80. Frames beyond the second pass stay empty.
        const std::size_t k = num::round_to<std::size_t>(static_cast<double>(i) / ratio);
        if (k < available) out[i] = std::pair{second_pass.pitch[k], second_pass.confidence[k]};
    }
    return out;
}

RegionOutcome upshifted_region(double ratio, double margin_seconds,
                               const neural_prior::PitchNetwork& model,
                               std::span<const float> samples, std::uint32_t sample_rate,
                               std::uint32_t shifted_rate, std::size_t start, std::size_t end) {
    const double rate = static_cast<double>(sample_rate);
    const std::size_t from = num::floor_to<std::size_t>(
        rate * (static_cast<double>(start) * network_frame_seconds - margin_seconds));
    std::size_t to = num::floor_to<std::size_t>(
                         rate * (static_cast<double>(end) * network_frame_seconds + margin_seconds)) +
                     1;
    to = std::min(to, samples.size());
    // Keeps the slice start within its end when the region lies past the last sample; the slice is
    // then empty.
    const std::size_t first = std::min(from, to);
    ProgressFn quiet = progress::never_cancels();
    // One piece at a time, since check_regions already runs several regions side by side.
    PriorOutcome pass = neural_prior::chunked_swiftf0(model, samples.subspan(first, to - first),
                                                      shifted_rate, 1, quiet);
    if (std::holds_alternative<Cancelled>(pass)) return Cancelled{};
    if (std::holds_alternative<Unavailable>(pass)) return Unavailable{};
    const PriorTrack& second = std::get<PriorTrack>(pass);
    const std::size_t available = std::min(second.pitch.size(), second.confidence.size());
    const double slice_start = static_cast<double>(first) / rate;
    std::vector<std::pair<std::size_t, std::pair<float, float>>> frames;
    for (std::size_t k = start; k < end; ++k) {
        // Time is counted from the start of the slice, then shortened by the ratio. If frames last
        // 16 ms, frame 100 is at 1.6 s; in a slice from 1.1 s with ratio 1.25 it becomes index 25.
        const double position = (static_cast<double>(k) * network_frame_seconds - slice_start) /
                                (ratio * network_frame_seconds);
        const std::size_t index = num::round_to<std::size_t>(position);
        if (index < available) frames.push_back({k, {second.pitch[index], second.confidence[index]}});
    }
    return frames;
}

PriorTrack apply_octave_check(const PriorTrack& first_pass, std::span<const Upshifted> upshifted,
                              double ratio, float octave_check_cents) {
    PriorTrack out = first_pass;
    const std::size_t n = std::min({out.pitch.size(), out.confidence.size(), upshifted.size()});
    for (std::size_t i = 0; i < n; ++i) {
        if (!upshifted[i]) continue;
        const auto [q, c2] = *upshifted[i];
        const double t = static_cast<double>(q) / ratio;
        const double p = out.pitch[i];
        // The second pass wins only if it differs by more than the limit and is strictly more
        // confident. At ratio 1.25, 275 Hz means 220; against 110 that is 1200 cents, so a
        // confidence of 0.7 replaces 0.4.
        if (t > 0.0 && p > 0.0 &&
            std::fabs(1200.0 * std::log2(t / p)) > static_cast<double>(octave_check_cents) &&
            c2 > out.confidence[i]) {
            out.pitch[i] = static_cast<float>(t);
            out.confidence[i] = c2;
        }
    }
    return out;
}

}  // namespace zandrel_vocrest_analysis::octave_regions
