// Neural prior. Sections: pieces and stitching · the two passes · octave regions ·
// mapping onto the analysis frames
#include "zandrel_vocrest_analysis/neural_prior.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>

#include "common/parallel.h"
#include "zandrel_vocrest_analysis/octave_regions.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/side_thread.h"
#include "zandrel_vocrest_nn/swiftf0.h"

namespace zandrel_vocrest_analysis::neural_prior {

namespace num = zandrel_vocrest_math::numeric;

namespace {

using zandrel_vocrest_math::numeric::nan_f;

using NetworkResult = std::variant<PriorTrack, std::string, Cancelled>;

struct Piece {
    PriorTrack track;
    std::size_t skip = 0;
};

// The network frames of the whole signal that the pieces up to the one starting at `start`
// give: those before the piece's end, or the signal's.
std::size_t end_frame_of(std::size_t start, std::size_t length, std::uint32_t sample_rate) {
    const std::size_t piece = static_cast<std::size_t>(sample_rate) * 60;
    const double frame_samples = static_cast<double>(sample_rate) * 256.0 / 16000.0;
    return num::floor_to<std::size_t>(static_cast<double>(std::min(start + piece, length)) / frame_samples);
}

// One 60 s piece with half a second of context on each side. The stitching takes no more of
// its frames than the skipped context and the frames up to the piece's end: a network part
// that gives only later ones (the first piece's right context) is not run.
std::variant<Piece, Unavailable, Cancelled> swiftf0_piece(const PitchNetwork& model,
                                                          std::span<const float> samples,
                                                          std::uint32_t sample_rate,
                                                          std::size_t start, ProgressFn& progress) {
    const std::size_t length = samples.size();
    const std::size_t piece = static_cast<std::size_t>(sample_rate) * 60;
    const std::size_t margin = sample_rate / 2;
    const std::size_t from = start > margin ? start - margin : 0;
    const std::size_t to = std::min(length, start + piece + margin);
    const double frame_samples = static_cast<double>(sample_rate) * 256.0 / 16000.0;
    const std::size_t skip = num::round_to<std::size_t>(static_cast<double>(start - from) / frame_samples);
    NetworkResult result;
    try {
        result = model(samples.subspan(from, to - from), sample_rate, skip + end_frame_of(start, length, sample_rate),
                       progress);
    } catch (const std::exception& e) {
        result = std::string(e.what());
    }
    if (std::holds_alternative<Cancelled>(result)) return Cancelled{};
    if (std::holds_alternative<std::string>(result)) return Unavailable{};
    Piece out;
    out.track = std::move(std::get<PriorTrack>(result));
    out.skip = skip;
    return out;
}

}  // namespace

// ---- pieces and stitching -----------------------------------------------------------

PriorOutcome chunked_swiftf0(const PitchNetwork& model, std::span<const float> samples,
                             std::uint32_t sample_rate, std::size_t parallel_pieces,
                             ProgressFn& progress) {
    // Without a rate no network frame has a time (and the pieces would shrink to one sample).
    if (sample_rate == 0) return Unavailable{};
    const std::size_t length = samples.size();
    const std::size_t piece = static_cast<std::size_t>(sample_rate) * 60;
    std::vector<std::size_t> starts;
    for (std::size_t s = 0; s < length || starts.empty(); s += piece) {
        starts.push_back(s);
        if (length == 0) break;
    }
    // Up to `parallel_pieces` pieces run at once, each lane taking the next piece as soon as
    // its last is done; the pieces are stitched in order afterwards.
    std::vector<std::uint64_t> weights;
    for (const std::size_t start : starts) weights.push_back(std::min(piece, length - std::min(start, length)));
    std::vector<std::variant<Piece, Unavailable, Cancelled>> pieces(starts.size(), Unavailable{});
    const bool finished = parallel::for_each_in_flight(
        starts.size(), std::max<std::size_t>(parallel_pieces, 1), weights, progress,
        [&](std::size_t k, ProgressFn& piece_progress) {
            pieces[k] = swiftf0_piece(model, samples, sample_rate, starts[k], piece_progress);
        });
    if (!finished) return Cancelled{};
    PriorTrack out;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        if (std::holds_alternative<Cancelled>(pieces[k])) return Cancelled{};
        if (std::holds_alternative<Unavailable>(pieces[k])) return Unavailable{};
        const Piece& p = std::get<Piece>(pieces[k]);
        const std::size_t end_frame = end_frame_of(starts[k], length, sample_rate);
        const std::size_t available = std::min(p.track.pitch.size(), p.track.confidence.size());
        for (std::size_t f = p.skip; f < available && out.pitch.size() < end_frame; ++f) {
            out.pitch.push_back(p.track.pitch[f]);
            out.confidence.push_back(p.track.confidence[f]);
        }
    }
    return out;
}

// ---- mapping onto the analysis frames -------------------------------------------------

PriorTrack map_to_frames(const PriorTrack& network, std::uint32_t sample_rate, std::size_t hop,
                         std::size_t frame_count, double time_offset_seconds) {
    PriorTrack out;
    out.pitch.resize(frame_count);
    out.confidence.resize(frame_count);
    const std::size_t pitch_len = network.pitch.size();
    const std::size_t conf_len = network.confidence.size();
    const std::size_t last = pitch_len == 0 ? 0 : pitch_len - 1;
    for (std::size_t i = 0; i < frame_count; ++i) {
        const double t = static_cast<double>(i) * static_cast<double>(hop) /
                         static_cast<double>(sample_rate);
        const double pos = std::max(t + time_offset_seconds, 0.0) / network_frame_seconds;
        const std::size_t k = std::min(num::floor_to<std::size_t>(pos), last);
        const std::size_t k1 = std::min(k + 1, last);
        const float p0 = k < pitch_len ? network.pitch[k] : nan_f;
        const float p1 = k1 < pitch_len ? network.pitch[k1] : nan_f;
        const float c0 = k < conf_len ? network.confidence[k] : 0.0f;
        const float c1 = k1 < conf_len ? network.confidence[k1] : 0.0f;
        const float f = static_cast<float>(num::clamp(pos - static_cast<double>(k), 0.0, 1.0));
        float pitch;
        if (std::fabs(p0 / p1 - 1.0f) < 0.06f)
            pitch = p0 * std::pow(p1 / p0, f);
        else
            pitch = f < 0.5f ? p0 : p1;
        out.pitch[i] = pitch;
        out.confidence[i] = c1 * f + (1.0f - f) * c0;
    }
    return out;
}

// ---- the two passes and the octave regions ------------------------------------------------

namespace {

PriorTrack check_regions(const PitchNetwork& model, const PriorTrack& first,
                         std::span<const float> samples, std::uint32_t sample_rate,
                         const NeuralConfig& neural, const YinInput& yin, float share,
                         ProgressFn& progress, bool& cancelled) {
    const octave_regions::Shift shift = octave_regions::shift_for(sample_rate, neural.octave_check_semitones);
    const auto regions = octave_regions::octave_regions(first, yin, sample_rate, neural);
    std::vector<std::uint64_t> weights;
    for (const auto& r : regions) weights.push_back(r.end - r.start);
    std::vector<octave_regions::RegionOutcome> results(regions.size(), Unavailable{});
    ProgressFn rest = progress::to_the_end(progress, share);
    const bool finished = parallel::for_each_in_flight(
        regions.size(), std::max<std::size_t>(neural.parallel_pieces, 1), weights, rest,
        [&](std::size_t k, ProgressFn&) {
            const auto& r = regions[k];
            results[k] = octave_regions::upshifted_region(shift.ratio, neural.octave_region_margin_seconds, model,
                                                          samples, sample_rate, shift.rate, r.start, r.end);
        });
    if (!finished) {
        cancelled = true;
        return first;
    }
    std::vector<octave_regions::Upshifted> upshifted(first.pitch.size());
    bool failed = false;
    for (std::size_t k = 0; k < regions.size(); ++k) {
        if (std::holds_alternative<Cancelled>(results[k])) {
            cancelled = true;
            return first;
        }
        if (std::holds_alternative<Unavailable>(results[k])) failed = true;
        if (failed) continue;
        for (const auto& [frame, value] :
             std::get<std::vector<std::pair<std::size_t, std::pair<float, float>>>>(results[k]))
            if (frame < upshifted.size()) upshifted[frame] = value;
    }
    if (failed) return first;
    return octave_regions::apply_octave_check(first, upshifted, shift.ratio, neural.octave_check_cents);
}

}  // namespace

std::chrono::milliseconds poll_interval(const NeuralConfig& neural) {
    // Capped at a minute, so that no setting overflows the clock of a timed wait; the wait
    // ends as soon as the work is done in any case.
    return std::chrono::milliseconds(std::min<std::uint64_t>(neural.passes_poll_ms, 60'000));
}

bool reads_candidates(const NeuralConfig& neural) {
    return neural.octave_check && neural.octave_check_runs_only;
}

namespace {

std::size_t pieces_per_pass(const NeuralConfig& neural, bool regions_only) {
    // The pieces of both passes share the network's tensor budget: beyond the runs it lets go
    // side by side, one piece per pass stands ready (its audio converted) to start as soon as
    // a run ends; more would only wait, each holding its converted audio.
    const std::size_t passes = neural.octave_check && neural.passes_together && !regions_only ? 2 : 1;
    const std::size_t ready = zandrel_vocrest_nn::swiftf0::pieces_side_by_side() + passes;
    return std::clamp<std::size_t>((ready + passes - 1) / passes, 1, std::max<std::size_t>(neural.parallel_pieces, 1));
}

}  // namespace

float network_gain(std::span<const float> samples) {
    float peak = 0.0f;
    for (const float v : samples) peak = num::nan_max(peak, std::fabs(v));
    if (!(peak > 0.0f) || peak >= network_peak) return 1.0f;
    return std::min(network_peak / peak, largest_network_gain);
}

PriorOutcome network_passes(const PitchNetwork* model, std::span<const float> samples,
                            std::uint32_t sample_rate, const NeuralConfig& neural,
                            std::optional<YinInput> yin, ProgressFn& progress) {
    if (model == nullptr) return Unavailable{};
    // The network reads absolute levels (its input features and its silence gate): a take
    // recorded quietly would lose voiced frames that the same take recorded loud keeps. Each
    // piece it hears is brought up by the take's own gain; a take peaking at -3 dBFS or
    // louder is heard as it is.
    const float gain = network_gain(samples);
    // The process's network raises each piece as it converts it; a stand-in hears a raised copy.
    PitchNetwork lifted;
    if (model == network())
        lifted = network_at_gain(gain);
    else
        lifted = [model, gain](std::span<const float> piece, std::uint32_t rate, std::size_t frames_wanted,
                               ProgressFn& piece_progress) {
            std::vector<float> louder(piece.begin(), piece.end());
            for (float& v : louder) v *= gain;
            return (*model)(louder, rate, frames_wanted, piece_progress);
        };
    if (gain != 1.0f) model = &lifted;
    const octave_regions::Shift shift = octave_regions::shift_for(sample_rate, neural.octave_check_semitones);
    const float share = neural.octave_check ? 0.5f : 1.0f;
    const bool regions_only = neural.octave_check_runs_only && yin.has_value();
    const std::size_t pieces = pieces_per_pass(neural, regions_only);

    std::optional<PriorTrack> first;
    if (neural.octave_check && neural.passes_together && !regions_only) {
        // The octave check's second pass beside the first; without a thread it runs after the
        // first, on this thread, when it is collected.
        zandrel_vocrest_math::SideThread<PriorOutcome> second(
            [&](ProgressFn& cell) -> PriorOutcome {
                try {
                    return chunked_swiftf0(*model, samples, shift.rate, pieces, cell);
                } catch (...) {
                    return Unavailable{};
                }
            },
            "zv-prior-octave");
        bool caller_stopped = false;
        ProgressFn averaging = [&](float x) {
            const bool go_on = progress((x + second.fraction()) * 0.5f);
            if (!go_on) caller_stopped = true;
            return go_on;
        };
        PriorOutcome first_result = chunked_swiftf0(*model, samples, sample_rate, pieces, averaging);
        if (std::holds_alternative<Cancelled>(first_result)) caller_stopped = true;
        PriorOutcome second_result = Unavailable{};
        if (caller_stopped || !std::holds_alternative<PriorTrack>(first_result)) {
            second.stop_and_wait();
        } else {
            // The second half of the bar: the second pass's own fraction, reported while it
            // runs on, or its progress when it runs here.
            ProgressFn rest = [&](float x) { return progress((x + 1.0f) * 0.5f); };
            auto collected = second.collect(rest, poll_interval(neural));
            if (collected)
                second_result = std::move(*collected);
            else
                caller_stopped = true;
        }
        if (caller_stopped) return Cancelled{};
        if (!std::holds_alternative<PriorTrack>(first_result)) return Unavailable{};
        if (std::holds_alternative<Cancelled>(second_result)) return Cancelled{};
        first = std::move(std::get<PriorTrack>(first_result));
        if (auto* second = std::get_if<PriorTrack>(&second_result)) {
            const auto up = octave_regions::upshifted_frames(*second, first->pitch.size(), shift.ratio);
            first = octave_regions::apply_octave_check(*first, up, shift.ratio, neural.octave_check_cents);
        }
    } else {
        ProgressFn first_progress = progress::scale(progress, share);
        PriorOutcome first_result = chunked_swiftf0(*model, samples, sample_rate, pieces, first_progress);
        if (std::holds_alternative<Cancelled>(first_result)) return Cancelled{};
        if (std::holds_alternative<Unavailable>(first_result)) return Unavailable{};
        first = std::move(std::get<PriorTrack>(first_result));
        if (neural.octave_check) {
            if (!regions_only) {
                ProgressFn rest = progress::to_the_end(progress, share);
                PriorOutcome second = chunked_swiftf0(*model, samples, shift.rate, pieces, rest);
                if (std::holds_alternative<Cancelled>(second)) return Cancelled{};
                if (auto* track = std::get_if<PriorTrack>(&second)) {
                    const auto up = octave_regions::upshifted_frames(*track, first->pitch.size(), shift.ratio);
                    first = octave_regions::apply_octave_check(*first, up, shift.ratio,
                                                               neural.octave_check_cents);
                }
            } else {
                bool cancelled = false;
                PriorTrack checked = check_regions(*model, *first, samples, sample_rate, neural, *yin,
                                                   share, progress, cancelled);
                if (cancelled) return Cancelled{};
                first = std::move(checked);
            }
        }
    }
    return std::move(*first);
}

PriorOutcome neural_prior_with_model(const PitchNetwork* model, std::span<const float> samples,
                                     std::uint32_t sample_rate, std::size_t hop,
                                     std::size_t frame_count, const NeuralConfig& neural,
                                     std::optional<YinInput> yin, ProgressFn& progress) {
    PriorOutcome passes = network_passes(model, samples, sample_rate, neural, yin, progress);
    auto* track = std::get_if<PriorTrack>(&passes);
    if (track == nullptr) return passes;
    return map_to_frames(*track, sample_rate, hop, frame_count, neural.time_offset_seconds);
}

PriorOutcome neural_prior_with_yin(std::span<const float> samples, std::uint32_t sample_rate,
                                   std::size_t hop, std::size_t frame_count,
                                   const NeuralConfig& neural, std::optional<YinInput> yin,
                                   ProgressFn& progress) {
    return neural_prior_with_model(network(), samples, sample_rate, hop, frame_count, neural, yin,
                                   progress);
}

std::optional<PriorTrack> neural_prior(std::span<const float> samples, std::uint32_t sample_rate,
                                       std::size_t hop, std::size_t frame_count,
                                       const NeuralConfig& neural) {
    ProgressFn quiet = progress::never_cancels();
    PriorOutcome out = neural_prior_with_yin(samples, sample_rate, hop, frame_count, neural,
                                             std::nullopt, quiet);
    if (auto* track = std::get_if<PriorTrack>(&out)) return std::move(*track);
    return std::nullopt;
}

PriorOutcome neural_prior_with_progress(std::span<const float> samples, std::uint32_t sample_rate,
                                        std::size_t hop, std::size_t frame_count,
                                        const NeuralConfig& neural, ProgressFn& progress) {
    return neural_prior_with_yin(samples, sample_rate, hop, frame_count, neural, std::nullopt,
                                 progress);
}

std::optional<PriorTrack> neural_prior_with_candidates(std::span<const float> samples,
                                                       std::uint32_t sample_rate, std::size_t hop,
                                                       std::size_t frame_count,
                                                       const NeuralConfig& neural,
                                                       YinInput candidates) {
    ProgressFn quiet = progress::never_cancels();
    PriorOutcome out = neural_prior_with_yin(samples, sample_rate, hop, frame_count, neural,
                                             candidates, quiet);
    if (auto* track = std::get_if<PriorTrack>(&out)) return std::move(*track);
    return std::nullopt;
}

bool available() { return network() != nullptr; }

}  // namespace zandrel_vocrest_analysis::neural_prior
