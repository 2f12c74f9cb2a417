// Fused tracker. Sections: speech check and effective settings · candidate lists ·
// local costs and contour · Viterbi search and backtrace · sustained share
#include "zandrel_vocrest_analysis/track.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "common/parallel.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::track {

namespace num = zandrel_vocrest_math::numeric;
using frames::Candidate;

namespace {

using zandrel_vocrest_math::numeric::nan_f;

enum class FusionMode { none, voicing_only, full };

float semitones(float a, float b) { return 12.0f * std::log2(a / b); }

float prior_pitch(const PriorTrack& prior, std::size_t i) {
    return i < prior.pitch.size() ? prior.pitch[i] : nan_f;
}
float prior_confidence(const PriorTrack& prior, std::size_t i) {
    return i < prior.confidence.size() ? prior.confidence[i] : 0.0f;
}

float voiced_share(const PriorTrack& prior) {
    const std::size_t n = std::min(prior.pitch.size(), prior.confidence.size());
    std::size_t voiced = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (voiced_prior_frame(prior.pitch[i], prior.confidence[i])) ++voiced;
    return static_cast<float>(voiced) / static_cast<float>(std::max<std::size_t>(prior.pitch.size(), 1));
}

// The doubt factor: how far the best YIN score lets the voicing evidence move the
// unvoiced cost. A lower bound above 1 (or NaN) is taken as 1, so the factor stays in 0..1.
float doubt_factor(float smallest_score, const TrackConfig& config) {
    float floor = config.prior_min_doubt;
    if (!(floor <= 1.0f)) floor = 1.0f;
    return num::clamp(std::min(1.0f, smallest_score) / config.prior_doubt_dip, floor, 1.0f);
}

// Candidates whose scores lie within this of a frame's best are about as clear as it.
constexpr float same_clarity = 0.1f;

// Whether frame i holds a period that the frame analysis measured without doubt and the
// prior's pitch confirms: its clearest candidate, clearer than every other one by
// `same_clarity`, lies within `near` semitones of the prior's pitch, at a level above
// `silence`.
bool confirmed_period(const frames::RawFrames& frames, const PriorTrack& prior, std::size_t i,
                      float rate, float near, float silence) {
    const float p = prior_pitch(prior, i);
    if (i >= frames.frame_count() || i >= frames.rms.size() || !(frames.rms[i] >= silence) ||
        !std::isfinite(p))
        return false;
    const auto measured = frames.candidates[i];
    const Candidate* best = nullptr;
    for (const auto& cand : measured)
        if (std::isfinite(cand.score) && (best == nullptr || cand.score < best->score)) best = &cand;
    if (best == nullptr) return false;
    for (const auto& cand : measured)
        if (&cand != best && !(cand.score >= best->score + same_clarity)) return false;
    return std::fabs(semitones(rate / best->lag, p)) < near;
}

// A period the frame analysis measured that the prior's pitch names: its lag, how far it lies
// from the prior's pitch (semitones), and the score of the dip it was read from.
struct RelatedPeriod {
    float lag = 0.0f;                  // 0: none
    float distance = 0.0f;
    float source_score = 0.0f;
    bool from_multiple = false;        // read from a dip at two or three times the period
};

// The period the frame analysis measured that the prior's pitch names, up to an octave or a
// twelfth: a candidate at 1, 2, 3, 1/2 or 1/3 times the prior's lag within `near` semitones,
// brought to the prior's register (the nearest such). The network's own
// pitch never stands in for a period: on recorded speech it lies a semitone or more off at the
// edges of voiced runs, and where the frame analysis finds no period at all (breath, room
// noise) it voiced noise.
//
// With `fit_clearest` (sung material) the period must also fit the frame's clearest shortest
// period, a whole multiple or a whole part of it: the dips at two and three times a period are
// that period's, and a third of a mezzo's 532 Hz doubled (355 Hz, where the network read 346)
// is no period of the voice, yet it took the frame from its clear period. Speech keeps every
// relation: its clearest dip is less often its period (creak, jitter), and the check put more
// of a shifted speech clip's frames far from the shifted input.
RelatedPeriod related_period(std::span<const Candidate> measured, float prior_lag, float near, bool fit_clearest) {
    float smallest = std::numeric_limits<float>::infinity();
    for (const auto& cand : measured) smallest = num::nan_min(smallest, cand.score);
    float shortest = std::numeric_limits<float>::infinity();
    for (const auto& cand : measured)
        if (cand.score < smallest + same_clarity) shortest = std::min(shortest, cand.lag);
    const auto fits = [&](float lag) {
        const float ratio = std::max(lag, shortest) / std::min(lag, shortest);
        return !fit_clearest || !std::isfinite(ratio) || std::fabs(semitones(ratio, std::round(ratio))) < near;
    };
    RelatedPeriod best{.distance = near};
    for (const auto& cand : measured)
        for (float k : {1.0f, 2.0f, 3.0f, 0.5f, 1.0f / 3.0f}) {
            const float d = std::fabs(semitones(prior_lag, cand.lag / k));
            if (d < best.distance && fits(cand.lag / k))
                best = {.lag = cand.lag / k, .distance = d, .source_score = cand.score, .from_multiple = k > 1.0f};
        }
    return best;
}

// Scores within this of each other are equally clear dips an octave apart.
constexpr float octave_clarity = 0.01f;

// A measured period this close to the prior's pitch, in semitones, is the period it names.
constexpr float named_semitones = 0.3f;

// Whether the prior's pitch `p` names the frame's clearest period: lies within `near`
// semitones of it, of an octave above or below it, or of a candidate about as clear.
bool names_clearest_period(std::span<const Candidate> list, float rate, float p, float near) {
    float smallest = std::numeric_limits<float>::infinity();
    for (const auto& cand : list) smallest = num::nan_min(smallest, cand.score);
    for (const auto& cand : list)
        if (cand.score < smallest + same_clarity)
            for (float k : {1.0f, 2.0f, 0.5f})
                if (std::fabs(semitones(k * rate / cand.lag, p)) < near) return true;
    return false;
}

// A measured period at least this clear (its score at most this) stands on its own where
// the prior names no period of the frame.
constexpr float clear_unnamed_dip = 0.2f;

// Two measured periods this close, in semitones, and this equally clear are one period that
// the frame's window saw twice: in creaky voice the cycles under the window differ by a few
// percent, and the difference function dips at each of them about as deep.
constexpr float split_dip_semitones = 1.0f;
constexpr float split_dip_scores = 0.01f;

// Joins each such pair of candidates into one at their mean period, with the clearer score.
// Left apart, the prior's pull chose whichever lay nearer the network's pitch, which lags
// the voice in creak, and the render shifted the creak to a pitch up to two thirds of a
// semitone off the one it has.
void join_split_dips(std::vector<Candidate>& list) {
    for (std::size_t a = 0; a < list.size(); ++a)
        for (std::size_t b = a + 1; b < list.size();) {
            if (std::fabs(semitones(list[a].lag, list[b].lag)) < split_dip_semitones &&
                std::fabs(list[a].score - list[b].score) <= split_dip_scores) {
                list[a] = {0.5f * (list[a].lag + list[b].lag), num::nan_min(list[a].score, list[b].score)};
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(b));
            } else {
                ++b;
            }
        }
}

// Frames whose states are worked out together, and the least length of a stretch the
// search takes on its own (neither changes the result).
constexpr std::size_t frames_per_block = 2048;
constexpr std::size_t frames_per_stretch = 2048;

// The states of a block of frames: per frame its number of states, and per state its local
// cost, log2(lag) and candidate, in frame order.
struct FrameStates {
    std::vector<std::uint32_t> counts;
    std::vector<float> local;
    std::vector<float> log_lag;
    std::vector<Candidate> chosen;
};

// The search over frames [first, last): `previous` holds the shifted costs of the states
// before `first` ({0}: the virtual unvoiced state before frame 0) and is left holding those
// of frame last - 1; back pointers go to `back`.
void search(const detail::PathRows& rows, std::size_t first, std::size_t last,
            std::vector<float>& previous, std::vector<std::uint16_t>& back) {
    std::size_t previous_offset = first > 0 ? rows.state_offset[first - 1] : 0;
    std::vector<float> current;
    for (std::size_t i = first; i < last; ++i) {
        const std::size_t offset = rows.state_offset[i];
        const std::size_t states = rows.state_offset[i + 1] - offset;
        current.assign(states, 0.0f);
        for (std::size_t s = 0; s < states; ++s) {
            float best = std::numeric_limits<float>::infinity();
            std::uint16_t best_index = 0;
            bool found = false;
            for (std::size_t q = 0; q < previous.size(); ++q) {
                float transition;
                if (q == 0 && s == 0) {
                    transition = 0.0f;
                } else if (q == 0 || s == 0) {
                    transition = rows.switch_cost;
                } else {
                    const float d = std::fabs(12.0f * (rows.log_lag[previous_offset + q] - rows.log_lag[offset + s]));
                    transition = rows.jump * std::max(0.0f, d - rows.free) + (d > 3.0f ? 0.15f : 0.0f);
                }
                const float total = previous[q] + transition;
                if (!found || total < best) {
                    best = total;
                    best_index = static_cast<std::uint16_t>(q);
                    found = true;
                }
            }
            current[s] = rows.local[offset + s] + best;
            back[offset + s] = best_index;
        }
        const float low = num::min_ignoring_nan(std::span<const float>(current), 0.0f);
        for (float& v : current) v -= low;
        previous.swap(current);
        previous_offset = offset;
    }
}

// The largest second difference, in cents over one window's span, that restore_bends takes
// for a bend the window flattened: the steepest legato glides reach about 200; more is a step
// between notes or a change of period, which no smooth curve explains.
constexpr double largest_bend_cents = 300.0;

// A frame's period is the mean period over its window: the difference function compares the
// W samples of the YIN window with those a lag later, so the curve it gives is the sung curve
// averaged over W samples and, within each comparison, over the lag. That flattens every bend
// of the curve (a vibrato's crests and troughs, the ends of a glide) by the curve's second
// derivative times half the averaging's variance, (W^2 + lag^2) / 12 samples squared: on a
// 6 Hz vibrato of 80 cents about 2 cents at each crest. Each voiced frame gets that back from
// the tracked curve's own second difference over the same span (in log frequency, between
// the frames a span before and after, both voiced), where the bend is one a voice sings.
// Speech keeps its measured curve: its pitch turns from cycle to cycle (jitter, creak) within
// a span, where a second difference reads those turns and not a smooth curve.
void restore_bends(std::vector<float>& f0, const frames::RawFrames& frames, float rate) {
    if (frames.yin_window == 0 || frames.hop == 0) return;
    const std::vector<float> measured = f0;
    const double window = static_cast<double>(frames.yin_window), hop = static_cast<double>(frames.hop);
    const std::size_t n = measured.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (!(measured[i] > 0.0f)) continue;
        const double lag = static_cast<double>(rate) / measured[i];
        const std::size_t span = std::max<std::size_t>(num::round_to<std::size_t>((window + lag) / hop), 1);
        if (i < span || i + span >= n) continue;
        // The second difference over the span and, scaled to it, over half the span: on a
        // smooth curve the two agree; next to a step between notes only the wider one reaches
        // the step, and the smaller of the two is taken (none when they disagree in sign).
        const auto second_over = [&](std::size_t reach) {
            const float before = measured[i - reach], after = measured[i + reach];
            if (!(before > 0.0f) || !(after > 0.0f)) return std::numeric_limits<double>::quiet_NaN();
            return std::log2(before) - 2.0 * std::log2(measured[i]) + std::log2(after);
        };
        const double wide = second_over(span);
        const double narrow = span >= 2 ? 4.0 * second_over(span / 2) *
                                              std::pow(static_cast<double>(span) / (2.0 * static_cast<double>(span / 2)), 2.0)
                                        : wide;
        if (!std::isfinite(wide) || !std::isfinite(narrow) || !(std::fabs(wide) * 1200.0 <= largest_bend_cents)) continue;
        const double second = wide * narrow <= 0.0 ? 0.0 : (std::fabs(wide) < std::fabs(narrow) ? wide : narrow);
        const double spacing = static_cast<double>(span) * hop;
        const double share = (window * window + lag * lag) / (24.0 * spacing * spacing);
        f0[i] = static_cast<float>(std::exp2(std::log2(measured[i]) - share * second));
    }
}

// How far above the lowest searched fundamental a hum just under it leaves dips in the
// difference function (a major third).
const float hum_reach = std::exp2(4.0f / 12.0f);

}  // namespace

bool voiced_prior_frame(float pitch, float confidence) {
    return confidence >= 0.5f && std::isfinite(pitch) && pitch > 0.0f;
}

float sustained_share(const PriorTrack& prior, double frame_seconds, float steady_semitones,
                      float steady_seconds) {
    const std::size_t min_run =
        num::ceil_to<std::size_t>(static_cast<double>(steady_seconds) / frame_seconds);
    const std::size_t n = std::min(prior.pitch.size(), prior.confidence.size());
    std::size_t voiced = 0, sustained = 0, run = 0;
    bool open = false;
    float reference = 0.0f;
    auto close = [&] {
        if (open && run >= min_run) sustained += run;
        open = false;
        run = 0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (!voiced_prior_frame(prior.pitch[i], prior.confidence[i])) {
            close();
            continue;
        }
        ++voiced;
        const float s = 12.0f * std::log2(prior.pitch[i]);
        if (open && std::fabs(s - reference) > steady_semitones) close();
        if (!open) {
            open = true;
            reference = s;
        }
        ++run;
    }
    close();
    return static_cast<float>(sustained) / static_cast<float>(std::max<std::size_t>(voiced, 1));
}

Track track_fused(const frames::RawFrames& frames, std::uint32_t sample_rate,
                  const TrackConfig& config, const PriorTrack* prior,
                  const fusion::SpeechPosterior* speech, float lowest_hz) {
    const std::size_t n = frames.frame_count();
    Track out;
    if (n == 0) return out;
    // Readings below the searched range leave their frames without the prior's pitch: the
    // checks over the whole prior see them as unvoiced, no candidate is pulled towards them
    // and none is added at them.
    PriorTrack within;
    const PriorTrack* heard_prior = prior;
    std::vector<char> below_range;
    if (prior && lowest_hz > 0.0f) {
        const std::size_t m = std::min(prior->pitch.size(), prior->confidence.size());
        for (std::size_t i = 0; i < m; ++i) {
            if (!(prior->pitch[i] < lowest_hz)) continue;
            if (below_range.empty()) {
                within = *prior;
                below_range.assign(m, 0);
            }
            within.pitch[i] = nan_f;
            within.confidence[i] = 0.0f;
            below_range[i] = 1;
        }
        if (!below_range.empty()) prior = &within;
    }
    const float rate = static_cast<float>(sample_rate);
    const double frame_seconds =
        static_cast<double>(frames.hop) / static_cast<double>(sample_rate);

    // ---- speech check and effective settings ----------------------------------
    const float voiced = prior ? voiced_share(*prior) : 0.0f;
    bool is_speech = false;
    if (prior && config.speech_max_sustained_share > 0.0f) {
        is_speech = voiced >= config.speech_min_voiced_share &&
                    sustained_share(*prior, frame_seconds, config.speech_steady_semitones,
                                    config.speech_steady_seconds) <
                        config.speech_max_sustained_share;
    }
    FusionMode mode = FusionMode::none;
    if (prior && speech && config.fusion.enabled) {
        mode = FusionMode::full;
        if (config.fusion.speech_only) {
            const bool speech_like =
                voiced >= config.speech_min_voiced_share &&
                sustained_share(*prior, frame_seconds, config.speech_steady_semitones,
                                config.speech_steady_seconds) < config.fusion.max_sustained_share;
            if (!speech_like)
                mode = config.fusion.voicing_weight > 0.0f ? FusionMode::voicing_only
                                                           : FusionMode::none;
        }
    }
    TrackConfig cfg = config;
    if (is_speech) {
        cfg.prior_voicing_weight = config.speech.voicing_weight;
        cfg.prior_candidate_dip = config.speech.candidate_dip;
        cfg.prior_voicing_midpoint = config.speech.voicing_midpoint;
        cfg.prior_candidate_confidence = config.speech.candidate_confidence;
        cfg.prior_snap_semitones = config.speech.snap_semitones;
        cfg.octave.enabled = config.octave.enabled && config.octave.in_speech;
    }
    if (mode == FusionMode::full) {
        cfg.octave_down_bias = config.fusion.octave_down_bias;
        cfg.prior_weight = config.fusion.prior_weight;
        if (!config.fusion.swiftf0_candidates) {
            cfg.prior_candidate_confidence = 2.0f;
            cfg.prior_snap_semitones = 0.0f;
        }
    }
    const fusion::FusionConfig& fz = cfg.fusion;

    const float max_rms =
        num::max_ignoring_nan(std::span<const float>(frames.rms), 0.0f);
    const float silence = max_rms * std::pow(10.0f, -cfg.silence_db / 20.0f);
    // Speech voicing applies above its level floor; quieter frames keep the ordinary voicing.
    const float speech_floor = is_speech && config.speech.voicing_floor_db > 0.0f
                                   ? max_rms * std::pow(10.0f, -config.speech.voicing_floor_db / 20.0f)
                                   : 0.0f;

    // ---- per frame: candidates, local costs, contour ---------------------------
    // States of frame i live at [state_offset[i], state_offset[i + 1]) in the flat rows:
    // state 0 unvoiced, state k candidate k - 1. Each frame's states depend on that frame
    // alone, so blocks of frames are worked out side by side and joined in frame order.
    std::vector<float> contour(n, nan_f);
    const std::size_t blocks = (n + frames_per_block - 1) / frames_per_block;
    std::vector<FrameStates> block_states(blocks);
    parallel::for_each(blocks, [&](std::size_t, std::size_t b) {
        FrameStates& rows = block_states[b];
        const std::size_t first = b * frames_per_block;
        const std::size_t last = std::min(n, first + frames_per_block);
        rows.counts.reserve(last - first);
        rows.local.reserve((last - first) * 8);
        rows.log_lag.reserve((last - first) * 8);
        rows.chosen.reserve((last - first) * 8);
        std::vector<Candidate> list;
        std::vector<float> costs;
        for (std::size_t i = first; i < last; ++i) {
            list.clear();
            const float rms = i < frames.rms.size() ? frames.rms[i] : nan_f;
            if (!(rms < silence)) {
                const auto yin = frames.candidates[i];
                list.assign(yin.begin(), yin.end());
                join_split_dips(list);
            }
            std::optional<fusion::SpeechFrame> sf;
            if (speech && mode != FusionMode::none)
                sf = speech->at(static_cast<double>(i) * static_cast<double>(frames.hop) /
                                    static_cast<double>(sample_rate) +
                                static_cast<double>(fz.time_offset_seconds));
            if (mode == FusionMode::full && sf) fusion::add_candidates(list, *sf, sample_rate, fz);
            // Where the prior hears a hum below the searched range, the shallow dips it leaves
            // over the range's lowest semitones are the hum's, not the voice's.
            if (!below_range.empty() && i < below_range.size() && below_range[i])
                std::erase_if(list, [&](const Candidate& cand) {
                    return !(rate / cand.lag >= lowest_hz * hum_reach);
                });
            const float p = prior ? prior_pitch(*prior, i) : nan_f;
            const float c = prior ? prior_confidence(*prior, i) : 0.0f;
            if (prior && !std::isnan(p) && c >= cfg.prior_candidate_confidence) {
                const float prior_lag = rate / p;
                if (cfg.prior_snap_semitones > 0.0f)
                    for (auto& cand : list)
                        if (std::fabs(semitones(cand.lag, prior_lag)) < cfg.prior_snap_semitones)
                            cand.lag = cand.lag + (prior_lag - cand.lag) * cfg.prior_snap_blend;
                float nearest = cfg.prior_near_semitones;
                for (const auto& cand : list) nearest = num::nan_min(nearest, std::fabs(semitones(rate / cand.lag, p)));
                const bool near = nearest < cfg.prior_near_semitones;
                const RelatedPeriod related =
                    related_period(frames.candidates[i], prior_lag, cfg.prior_near_semitones, !is_speech);
                // Outside speech a period read from a dip at two or three times its lag counts
                // as measured, as clear as that dip, less the prior's doubt: the dip at 2T is
                // period T's as well. In a reverberant hall the tail of the previous note holds
                // the dip near the new period at the old one for a few frames, while the dip at
                // twice the new period already stands clear; the period named at a fixed score
                // lost to the tail's dip beside it (and was not even looked for while that dip
                // lay within `prior_near_semitones` of the prior). A measured dip within
                // `named_semitones` of the prior is the period itself and keeps the frame: a
                // period read off a multiple beside it only moved the curve toward the network.
                if (related.lag > 0.0f && !is_speech && related.from_multiple && related.distance < nearest &&
                    !(nearest < named_semitones))
                    list.push_back({related.lag, std::min(cfg.prior_candidate_dip,
                                                          related.source_score + (1.0f - c) * cfg.prior_candidate_dip)});
                else if (related.lag > 0.0f && !near)
                    list.push_back({related.lag, cfg.prior_candidate_dip});
            }
            if (list.size() > 65534) list.resize(65534);

            // Local costs.
            const float flat = i < frames.flatness.size() ? frames.flatness[i] : nan_f;
            const float bonus = flat > cfg.noise_flatness ? 0.3f : 0.0f;
            float unvoiced = cfg.unvoiced_cost - std::min(bonus, cfg.unvoiced_cost);
            costs.assign(list.size(), 0.0f);
            float smallest = std::numeric_limits<float>::infinity();
            for (const auto& cand : list) smallest = num::nan_min(smallest, cand.score);
            // The frame's clearest shortest period, whose multiples are the other dips.
            float reference = std::numeric_limits<float>::infinity();
            if (!list.empty()) {
                for (const auto& cand : list)
                    if (cand.score < smallest + same_clarity) reference = std::min(reference, cand.lag);
                for (std::size_t k = 0; k < list.size(); ++k)
                    costs[k] = list[k].score +
                               cfg.octave_down_bias * std::max(0.0f, std::log2(list[k].lag / reference)) +
                               bonus;
            }
            if (prior) {
                const float doubt = doubt_factor(smallest, cfg);
                // Under the level floor a frame keeps the ordinary voicing as breath or room
                // noise, unless it lies in a stretch of at least three frames that each hold a
                // clear period the prior confirms: vocal fry lies 15 to 25 dB under a voice's
                // loudest frames at middling network confidence, and the ordinary voicing left
                // it unvoiced, so the render passed it unshifted. The stretch's own first and
                // last frames count too (asking both neighbours of every frame left them out,
                // and the render passed the fry's first period unshifted).
                const auto confirmed = [&](std::size_t j) {
                    return confirmed_period(frames, *prior, j, rate, cfg.prior_near_semitones, silence);
                };
                const auto in_confirmed_stretch = [&] {
                    if (!confirmed(i)) return false;
                    const bool before = i > 0 && confirmed(i - 1), after = confirmed(i + 1);
                    return (before && after) || (before && i > 1 && confirmed(i - 2)) ||
                           (after && confirmed(i + 2));
                };
                const bool below_floor = !(rms >= speech_floor) && !in_confirmed_stretch();
                const float midpoint = below_floor ? config.prior_voicing_midpoint : cfg.prior_voicing_midpoint;
                const float weight = below_floor ? config.prior_voicing_weight : cfg.prior_voicing_weight;
                // A frame whose prior hears a hum below the range keeps the prior's voicing: a
                // voice over the hum is still voiced where its own period stands clear.
                const bool hum = !below_range.empty() && i < below_range.size() && below_range[i];
                const float heard = hum ? prior_confidence(*heard_prior, i) : c;
                // Outside speech a prior that doubts a frame whose clear period it does not
                // name (nor its octave) has lost the voice, not heard it stop: on a fast legato
                // step the network reads a pitch one to three octaves off at middling
                // confidence, and its doubt left clear periods of the glide unvoiced. Such a frame is voiced or not by its
                // own periods, as without a prior.
                const bool lost = !is_speech && heard < midpoint && smallest <= clear_unnamed_dip &&
                                  std::isfinite(p) && !names_clearest_period(list, rate, p, cfg.prior_near_semitones);
                if (!lost) unvoiced += 2.0f * (heard - midpoint) * weight * doubt;
                // Outside speech the pull chooses among the frame's periods: each pays for its
                // distance from the prior's pitch beyond the nearest one's. Paid in full it
                // raised every voiced state alike where the prior named none of them (a network
                // reading a soprano's clear 640 Hz as 100 Hz), and the frame went unvoiced
                // against the prior's own voicing. Speech keeps the full pull: at the edges of
                // its voiced runs the network lags the voice, and a frame whose periods it names
                // none of is better left unvoiced than shifted at a period it does not have.
                // A lost prior pulls no period either: its pitch lies near none of the clear
                // ones but may lie near a stray dip, and the pull's cost beyond that dip's put a
                // soprano's clear period in a hall (score 0.17) above the unvoiced state.
                if (!list.empty() && !std::isnan(p) && c >= 0.3f && !lost) {
                    const auto pull = [&](const Candidate& cand) {
                        return num::nan_min(std::fabs(semitones(rate / cand.lag, p)), 3.0f);
                    };
                    float nearest = 0.0f;
                    if (!is_speech) {
                        nearest = 3.0f;
                        for (const auto& cand : list) nearest = num::nan_min(nearest, pull(cand));
                    }
                    for (std::size_t k = 0; k < list.size(); ++k) {
                        float distance = pull(list[k]);
                        // Outside speech the frame's clearest shortest period, at least as clear
                        // as the dip at twice its lag, explains that dip (a waveform that repeats
                        // every T repeats every 2T), so a prior an octave low names it as much as
                        // the longer one: where the network read a flute's or a voice's
                        // sub-octave, its pull took the frame down from a period as clear as the
                        // sub-octave's. That holds while the network doubts its reading (under
                        // its voicing midpoint); one sure of the octave below has heard it as the
                        // voice's pitch. Other dips get no such relief: each is itself a multiple
                        // of the shortest period, and passing the pull on from dip to dip took a
                        // soprano's clear 638 Hz to its third under a network lost at 100 Hz.
                        if (!is_speech && list[k].lag == reference && c < cfg.prior_voicing_midpoint)
                            for (const auto& other : list)
                                if (std::fabs(semitones(other.lag, 2.0f * list[k].lag)) < cfg.prior_near_semitones &&
                                    !(list[k].score > other.score + octave_clarity))
                                    distance = num::nan_min(distance, pull(other));
                        costs[k] += (distance - nearest) * cfg.prior_weight * c;
                    }
                }
            }
            if (sf) {
                const float v = fz.entropy_voicing ? 1.0f - sf->entropy : sf->salience[0];
                const float doubt = doubt_factor(smallest, cfg);
                unvoiced += 2.0f * (v - fz.voicing_midpoint) * fz.voicing_weight * doubt;
                if (mode == FusionMode::full) fusion::pull_costs(costs, list, *sf, sample_rate, fz);
            }

            // Contour estimate.
            float estimate = nan_f;
            if (list.empty()) {
                if (std::isfinite(p)) estimate = p;
            } else if (prior && std::isfinite(p)) {
                estimate = p;
            } else {
                std::size_t best = 0;
                for (std::size_t k = 1; k < list.size(); ++k)
                    if (costs[k] < costs[best]) best = k;
                estimate = rate / list[best].lag;
            }
            if (mode == FusionMode::full && sf && std::isfinite(p) && sf->pitch[0] > 0.0f &&
                sf->salience[0] > fz.guess_margin + c)
                estimate = sf->pitch[0];
            contour[i] = estimate;

            rows.local.push_back(unvoiced);
            rows.log_lag.push_back(0.0f);
            rows.chosen.push_back({0.0f, list.empty() ? nan_f : list.front().score});
            for (std::size_t k = 0; k < list.size(); ++k) {
                rows.local.push_back(costs[k]);
                rows.log_lag.push_back(std::log2(list[k].lag));
                rows.chosen.push_back(list[k]);
            }
            rows.counts.push_back(static_cast<std::uint32_t>(list.size() + 1));
        }
        // Every block of a long take is held at once: each keeps what it uses, not its reserve.
        rows.local.shrink_to_fit();
        rows.log_lag.shrink_to_fit();
        rows.chosen.shrink_to_fit();
    });
    std::vector<std::uint32_t> state_offset(n + 1, 0);
    std::size_t total_states = 0;
    for (const auto& block : block_states) total_states += block.local.size();
    // The search reads the costs and lags as flat rows; each block's are let go once copied.
    // The candidates stay with their blocks (only the chosen ones are read, after the search).
    std::vector<float> local;      // local cost per state
    std::vector<float> log_lag;    // log2(lag) per state (unused for state 0)
    local.reserve(total_states);
    log_lag.reserve(total_states);
    std::size_t frame = 0;
    for (auto& block : block_states) {
        local.insert(local.end(), block.local.begin(), block.local.end());
        log_lag.insert(log_lag.end(), block.log_lag.begin(), block.log_lag.end());
        for (std::uint32_t count : block.counts) {
            state_offset[frame + 1] = state_offset[frame] + count;
            ++frame;
        }
        block.local = {};
        block.log_lag = {};
        block.counts = {};
    }
    // The candidate of state `state` of frame `i`.
    auto chosen = [&](std::size_t i, std::size_t state) -> const Candidate& {
        const std::size_t b = i / frames_per_block;
        return block_states[b].chosen[state_offset[i] - state_offset[b * frames_per_block] + state];
    };

    // ---- Viterbi search and backtrace ----------------------------------------------
    const detail::PathRows path_rows{state_offset, local, log_lag, cfg.voicing_switch_cost,
                                     cfg.jump_cost_per_semitone, cfg.jump_free_semitones};
    const std::vector<std::uint16_t> path = detail::best_path(path_rows, frames_per_stretch);
    out.f0_hz.assign(n, nan_f);
    out.confidence.assign(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t state = path[i];
        const Candidate& cand = chosen(i, state);
        if (state > 0) {
            out.f0_hz[i] = rate / cand.lag;
            out.confidence[i] = num::clamp(1.0f - cand.score, 0.0f, 1.0f);
        } else {
            const float first = chosen(i, 0).score;  // the first candidate's score, NaN if none
            out.confidence[i] = std::isnan(first) ? 0.0f : num::clamp(1.0f - first, 0.0f, 1.0f);
        }
    }
    // The states are not read again.
    local = {};
    log_lag = {};
    block_states = {};

    if (cfg.octave.enabled)
        octave_context::fix_octave_dips(out.f0_hz, frames.candidates, cfg.octave, frame_seconds,
                                        static_cast<double>(sample_rate));

    // Sung material gets back the bends its periods' windows flattened; speech is left as
    // measured (see restore_bends).
    if (prior && !is_speech) restore_bends(out.f0_hz, frames, rate);

    out.contour_hz = std::move(contour);
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan(out.f0_hz[i])) out.contour_hz[i] = out.f0_hz[i];
    return out;
}

namespace detail {

std::vector<std::uint16_t> best_path(const PathRows& rows, std::size_t stretch_frames) {
    const std::size_t n = rows.state_offset.empty() ? 0 : rows.state_offset.size() - 1;
    std::vector<std::uint16_t> path(n, 0);
    if (n == 0) return path;
    // A frame with the unvoiced state alone leaves every path there at cost 0 once the costs
    // are shifted, as before frame 0: the search after it does not depend on what came
    // before. Stretches that end at such frames are searched side by side, each from that
    // start; a stretch whose predecessor did not end at exactly +0 (costs that are not
    // finite) is searched again from the predecessor's real end, in order, so the result is
    // always that of one search over every frame.
    std::vector<std::uint16_t> back(rows.local.size(), 0);
    std::vector<std::size_t> cuts{0};
    const std::size_t least = std::max<std::size_t>(stretch_frames, 1);
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (i + 1 - cuts.back() >= least && rows.state_offset[i + 1] - rows.state_offset[i] == 1)
            cuts.push_back(i + 1);
    cuts.push_back(n);
    const std::size_t stretches = cuts.size() - 1;
    std::vector<std::vector<float>> ends(stretches);
    parallel::for_each(stretches, [&](std::size_t, std::size_t k) {
        ends[k] = {0.0f};
        search(rows, cuts[k], cuts[k + 1], ends[k], back);
    });
    for (std::size_t k = 1; k < stretches; ++k) {
        if (ends[k - 1].size() == 1 && std::bit_cast<std::uint32_t>(ends[k - 1][0]) == 0u) continue;
        ends[k] = ends[k - 1];
        search(rows, cuts[k], cuts[k + 1], ends[k], back);
    }

    const std::vector<float>& last = ends.back();
    std::size_t state = 0;
    for (std::size_t s = 1; s < last.size(); ++s)
        if (last[s] < last[state]) state = s;
    for (std::size_t i = n; i-- > 0;) {
        path[i] = static_cast<std::uint16_t>(state);
        state = back[rows.state_offset[i] + state];
    }
    return path;
}

}  // namespace detail

Track track_with_prior(const frames::RawFrames& frames, std::uint32_t sample_rate,
                       const TrackConfig& config, const PriorTrack* prior) {
    return track_fused(frames, sample_rate, config, prior, nullptr);
}

Track track(const frames::RawFrames& frames, std::uint32_t sample_rate, const TrackConfig& config) {
    return track_fused(frames, sample_rate, config, nullptr, nullptr);
}

}  // namespace zandrel_vocrest_analysis::track
