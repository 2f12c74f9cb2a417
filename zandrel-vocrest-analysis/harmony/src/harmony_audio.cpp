/*
 * Turns twelve-class chroma frames into decoded chords, and those chords into key spans, chord
 * spans or a list of triad numbers. The three analysis functions at the end share one path:
 * decode_refined builds frame scores that ignore the key, adds a prior for an estimated key, and
 * runs a Viterbi search that picks a chord index per frame. Frames are matched across the parallel
 * vectors by index, and where lengths differ the code cuts to the shorter one or reads zeros.
 * Chord indices in a path refer to the vocabulary stored beside it, so path, scores and chords
 * must come from the same decode.
 */
#include "zandrel_vocrest_analysis/harmony_audio.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zandrel_vocrest_analysis/chord_logistic.h"
#include "zandrel_vocrest_analysis/key_model.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_analysis::harmony_audio {

namespace num = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::ChordQuality;

namespace {

// As in the note path: a tempo map that puts frames at absurd beats must not make the key
// search allocate without bound.
constexpr std::size_t max_windows = std::size_t{1} << 20;

// Starts from zero and skips NaN, because a comparison with NaN is false. An empty or silent
// recording therefore gives 0, and thresholds derived from it become 0, which zero-energy frames
// still reach.
double largest_energy(const FrameChroma& frames) {
    double m = 0.0;
    for (double e : frames.energy)
        if (e > m) m = e;
    return m;
}

bool is_triad(ChordQuality q) { return q == ChordQuality::major || q == ChordQuality::minor; }

// Numbers the 24 triads by root, major before minor: root 2 minor gives 2 * 2 + 1 = 5. Another
// quality would be counted as major, so callers test is_triad first. The order must agree with
// key_of and with the columns of the key table.
std::size_t triad_index(const Chord& chord) {
    return static_cast<std::size_t>(chord.root % 12) * 2 + (chord.quality == ChordQuality::minor ? 1 : 0);
}

// Key candidates of the refinement: (0, major), (0, minor), (1, major), ...
Key key_of(std::size_t index) {
    // The same numbering read backwards: index 5 gives tonic 2, minor.
    return Key{static_cast<std::uint8_t>(index / 2), index % 2 == 0 ? KeyMode::major : KeyMode::minor};
}

}  // namespace

// Scales the frame to sum 1. The negated test also catches a NaN sum, so a silent or NaN frame
// comes back as zeros instead of dividing by zero.
Chroma normalised(const Chroma& frame) {
    double sum = 0.0;
    for (double v : frame) sum += v;
    Chroma out{};
    if (!(sum > 0.0)) return out;
    for (std::size_t j = 0; j < 12; ++j) out[j] = frame[j] / sum;
    return out;
}

// Share of the loud, sounding frames in which exactly one note sounds. With energies 1.0, 0.5,
// 0.01, a minimum share of 0.1 and sounding counts 1, 2, 1, the last frame is below the threshold,
// two are active, one is single, and the result is 0.5.
double monophonic_share(const FrameChroma& frames, double min_energy_share) {
    if (frames.energy.empty()) return 0.0;
    const double m = largest_energy(frames);
    std::size_t active = 0, single = 0;
    const std::size_t n = std::min(frames.energy.size(), frames.sounding.size());
    for (std::size_t t = 0; t < n; ++t) {
        if (!(frames.energy[t] >= m * min_energy_share) || frames.sounding[t] == 0) continue;
        ++active;
        if (frames.sounding[t] == 1) ++single;
    }
    return active == 0 ? 0.0 : static_cast<double>(single) / static_cast<double>(active);
}

// Spreads each sounding note over the frame cells it overlaps, a cell reaching half a hop to
// either side of the frame's position. The start index assumes positions that begin near zero and
// rise by one hop. With hop 512, a note from 1000 to 1500 adds 280/512 of its weight to the frame
// at 1024 and 220/512 to the frame at 1536.
std::vector<Chroma> note_frame_chroma(std::span<const Note* const> notes, const FrameChroma& frames) {
    std::vector<Chroma> out(frames.positions.size(), Chroma{});
    // At least 1, since it is a divisor below.
    const std::int64_t hop = static_cast<std::int64_t>(std::max<std::uint64_t>(frames.hop, 1));
    const std::int64_t half = static_cast<std::int64_t>(frames.hop / 2);
    const std::size_t count = out.size();
    for (const Note* note : notes) {
        if (!harmony::is_sounding(*note)) continue;
        const auto span = note->edited_span();
        const std::uint8_t pc = harmony::note_pitch_class(*note);
        const double g = harmony::note_weight(*note);
        // Lands on the cell holding the note's start or the one before it. Starting early does no
        // harm, because a cell without overlap adds zero.
        const std::int64_t first_signed = zandrel_vocrest_model::subtract_positions(span.start, half) / hop;
        std::size_t k = first_signed < 0 ? 0 : static_cast<std::size_t>(first_signed);
        for (; k < count; ++k) {
            const std::int64_t centre = static_cast<std::int64_t>(frames.positions[k]);
            const std::int64_t cell_start = centre - half, cell_end = centre + half;
            // Leaving the loop here relies on ascending positions: once a cell begins at or after
            // the note's end, later cells do too.
            if (!(cell_start < span.end)) break;
            std::int64_t overlap = zandrel_vocrest_model::subtract_positions(std::min(span.end, cell_end),
                                                                             std::max(cell_start, span.start));
            if (overlap < 1) overlap = 0;
            out[k][pc] += static_cast<double>(overlap) / static_cast<double>(hop) * g;
        }
    }
    return out;
}

// Both sides are normalised first, so the weight is a true share whatever their loudness: with
// weight 0.25, an audio value of 0.4 and a note value of 0.8 give 0.3 + 0.2 = 0.5. Frames where no
// note sounds keep the audio chroma unscaled.
std::vector<Chroma> blend_chroma(const FrameChroma& frames, std::span<const Chroma> note_frames, double weight) {
    const std::size_t n = std::min(frames.chroma.size(), note_frames.size());
    std::vector<Chroma> out(n);
    // A NaN weight counts as mixing, so it shows up as NaN in the output rather than being taken
    // for zero.
    const bool mix = weight > 0.0 || std::isnan(weight);
    for (std::size_t i = 0; i < n; ++i) {
        const Chroma a = normalised(frames.chroma[i]);
        const Chroma b = normalised(note_frames[i]);
        double sum_b = 0.0;
        for (double v : b) sum_b += v;
        if (mix && sum_b > 0.0) {
            for (std::size_t j = 0; j < 12; ++j) out[i][j] = (1.0 - weight) * a[j] + weight * b[j];
        } else {
            out[i] = a;
        }
    }
    return out;
}

// Centred moving average whose window shrinks at the ends and is divided by the frames it really
// holds. With 5 frames, radius 2 and i = 1 it covers frames 0 to 3 and divides by 4.
std::vector<Chroma> smoothed(std::span<const Chroma> frames, std::uint64_t radius) {
    const std::size_t n = frames.size();
    std::vector<Chroma> out(n, Chroma{});
    for (std::size_t i = 0; i < n; ++i) {
        // The radius is compared before it is subtracted or added, so a very large radius clamps
        // to the ends instead of wrapping around the unsigned range.
        const std::size_t from = radius >= i ? 0 : i - static_cast<std::size_t>(radius);
        const std::size_t to = radius >= n - 1 - i ? n - 1 : i + static_cast<std::size_t>(radius);
        Chroma sum{};
        for (std::size_t k = from; k <= to; ++k)
            for (std::size_t j = 0; j < 12; ++j) sum[j] += frames[k][j];
        const double count = static_cast<double>(to - from + 1);
        for (std::size_t j = 0; j < 12; ++j) out[i][j] = sum[j] / count;
    }
    return out;
}

namespace {

std::vector<Chroma> normalised_bass(const FrameChroma& frames) {
    std::vector<Chroma> out;
    out.reserve(frames.bass.size());
    for (const auto& b : frames.bass) out.push_back(normalised(b));
    return out;
}

}  // namespace

// Builds five blocks of twelve values per frame: smoothed chroma, smoothed bass, the same two
// smoothed again for wider context, and one mean chroma shared by the whole recording. The
// classifier receives these by position, so the block order and offsets must not change.
std::vector<std::array<double, 60>> model_features(std::span<const Chroma> chroma, const FrameChroma& frames,
                                                   const HarmonyConfig& config) {
    const std::vector<Chroma> b1 = smoothed(chroma, config.smoothing_frames);
    const std::vector<Chroma> b2 = smoothed(normalised_bass(frames), config.smoothing_frames);
    const std::vector<Chroma> b3 = smoothed(b1, config.model_context_frames);
    const std::vector<Chroma> b4 = smoothed(b2, config.model_context_frames);
    const double m = largest_energy(frames);
    Chroma b5{};
    std::size_t loud = 0;
    // The recording-wide mean takes in loud frames alone, so quiet passages do not dilute it. If
    // no frame qualifies, the block stays zero.
    const std::size_t n_loud = std::min(frames.energy.size(), b1.size());
    for (std::size_t t = 0; t < n_loud; ++t)
        if (frames.energy[t] >= m * config.min_energy_share) {
            for (std::size_t j = 0; j < 12; ++j) b5[j] += b1[t][j];
            ++loud;
        }
    if (loud > 0)
        for (double& v : b5) v /= static_cast<double>(loud);
    std::vector<std::array<double, 60>> out(chroma.size());
    for (std::size_t t = 0; t < chroma.size(); ++t)
        for (std::size_t j = 0; j < 12; ++j) {
            out[t][j] = b1[t][j];
            // There may be fewer bass rows than chroma frames; the missing ones read as zero.
            out[t][12 + j] = t < b2.size() ? b2[t][j] : 0.0;
            out[t][24 + j] = b3[t][j];
            out[t][36 + j] = t < b4.size() ? b4[t][j] : 0.0;
            out[t][48 + j] = b5[j];
        }
    return out;
}

// Roots run in the outer loop and qualities in configured order inside it. This order defines what
// a path index means: with major and minor configured, index 5 is root 2 minor. No configured
// qualities means an empty vocabulary.
std::vector<Chord> vocabulary(const HarmonyConfig& config) {
    std::vector<Chord> chords;
    chords.reserve(12 * config.audio_qualities.size());
    for (std::uint8_t root = 0; root < 12; ++root)
        for (ChordQuality q : config.audio_qualities) chords.push_back(Chord{root, q, std::nullopt});
    return chords;
}

namespace {

// Everything of the frame scores that does not depend on the key: the template, model, bass
// and lowest-note terms. Frames are scored on the compute pool in fixed blocks.
struct BaseScores {
    std::vector<Chord> chords;
    // Indexed by frame, then by position in chords.
    std::vector<std::vector<double>> scores;
};

// A template and its norm, made once per chord instead of once per frame.
struct Template {
    Chroma weights{};
    double norm = 0.0;
};

Template template_of(const Chord& chord) {
    Template t;
    const auto classes = chord.pitch_classes();
    // The first class the chord lists counts slightly more than the others, which helps to
    // separate chords that share notes. A triad then has the norm sqrt(1.44 + 1 + 1), about 1.855.
    for (std::size_t i = 0; i < classes.size(); ++i) t.weights[classes[i] % 12] = i == 0 ? 1.2 : 1.0;
    double tt = 0.0;
    for (double v : t.weights) tt += v * v;
    t.norm = std::sqrt(tt);
    return t;
}

// `template_score` with the template made beforehand and the chroma's norm given.
double template_fit(const Chroma& chroma, double chroma_squares, const Template& t) {
    // A silent frame has no direction to compare; returning 0 avoids 0/0.
    if (chroma_squares == 0.0) return 0.0;
    double ct = 0.0;
    for (std::size_t j = 0; j < 12; ++j) ct += chroma[j] * t.weights[j];
    // Cosine similarity, so loudness has no effect on the fit.
    return ct / (std::sqrt(chroma_squares) * t.norm);
}

constexpr std::size_t frames_per_block = 64;

// Prepares the smoothed inputs and templates once, then scores frames in parallel. With no frames
// it returns the chords and no scores, which decode_from turns into an empty path.
BaseScores base_scores(std::span<const Chroma> chroma, const FrameChroma& frames, const HarmonyConfig& config) {
    BaseScores base;
    base.chords = vocabulary(config);
    const std::size_t n = chroma.size();
    if (n == 0) return base;
    const std::vector<Chroma> s = smoothed(chroma, config.smoothing_frames);
    const std::vector<Chroma> b = smoothed(normalised_bass(frames), config.smoothing_frames);
    // Unlike the bass, the lowest-note rows are smoothed without being normalised first.
    const std::vector<Chroma> l = smoothed(frames.lowest, config.smoothing_frames);
    // Building the features is skipped altogether unless the model has a positive weight.
    const bool with_model = config.chord_model_weight > 0.0;
    const std::vector<std::array<double, 60>> features =
        with_model ? model_features(chroma, frames, config) : std::vector<std::array<double, 60>>{};

    // The seventh readings that lend a triad their fit.
    const std::size_t k_count = base.chords.size();
    std::vector<Template> own(k_count);
    std::vector<std::vector<Template>> sevenths(k_count);
    for (std::size_t k = 0; k < k_count; ++k) {
        const Chord& c = base.chords[k];
        own[k] = template_of(c);
        // A negative penalty switches the seventh readings off; zero lets a seventh lend its full
        // fit.
        if (config.seventh_penalty < 0.0) continue;
        if (c.quality == ChordQuality::major) {
            sevenths[k] = {template_of(Chord{c.root, ChordQuality::dominant7, c.bass}),
                           template_of(Chord{c.root, ChordQuality::major7, c.bass})};
        } else if (c.quality == ChordQuality::minor) {
            sevenths[k] = {template_of(Chord{c.root, ChordQuality::minor7, c.bass})};
        }
    }

    base.scores.assign(n, std::vector<double>(k_count, 0.0));
    auto score_frame = [&](std::size_t t) {
        const Chroma zero{};
        const Chroma& bt = t < b.size() ? b[t] : zero;
        const Chroma& lt = t < l.size() ? l[t] : zero;
        double squares = 0.0;
        for (double v : s[t]) squares += v * v;
        chord_logistic::TriadLogProbs model{};
        if (with_model)
            model = config.chord_model ? chord_logistic::triad_log_probs_with(features[t], *config.chord_model)
                                       : chord_logistic::triad_log_probs(features[t]);
        for (std::size_t k = 0; k < k_count; ++k) {
            const Chord& c = base.chords[k];
            double tmpl = template_fit(s[t], squares, own[k]);
            // A triad keeps the better of its own fit and a seventh's fit less the penalty. For
            // equal C, E, G and B, C major alone fits at about 0.863 and its major seventh at
            // about 0.997; with a penalty of 0.05 the triad scores 0.947.
            for (const Template& seventh : sevenths[k])
                tmpl = std::max(tmpl, template_fit(s[t], squares, seventh) - config.seventh_penalty);
            // The model has entries for triads alone, and triad_index would file another quality
            // under major, so other chords get 0 here.
            const double m = with_model && is_triad(c.quality) ? model[triad_index(c)] * config.chord_model_weight : 0.0;
            const std::size_t root = c.root % 12;
            base.scores[t][k] = lt[root] * config.lowest_weight + bt[root] * config.bass_weight +
                                tmpl * config.template_weight + m;
        }
    };
    // Rounds up so that a partial block is included: 130 frames make 3 blocks, the last with 2
    // frames.
    const std::size_t blocks = (n + frames_per_block - 1) / frames_per_block;
    // Each block writes only the rows of its own frames, already allocated above, and reads the
    // rest, so the workers need no lock.
    zandrel_vocrest_math::pool::parallel_for(blocks, [&](std::size_t block) {
        const std::size_t end = std::min(n, (block + 1) * frames_per_block);
        for (std::size_t t = block * frames_per_block; t < end; ++t) score_frame(t);
    });
    return base;
}

// Adds the key prior to a copy of the base scores and searches for the best path. The base stays
// untouched, so it can be decoded again under another key without the earlier prior piling up.
// Without a key the prior is zero.
Decoded decode_from(const BaseScores& base, const std::optional<Key>& key, const HarmonyConfig& config) {
    Decoded d;
    d.chords = base.chords;
    const std::size_t k_count = d.chords.size();
    std::vector<double> prior(k_count, 0.0);
    if (key)
        for (std::size_t k = 0; k < k_count; ++k)
            prior[k] = config.key_prior_weight *
                       key_model::function_weight(key->tonic, key->mode, d.chords[k]).value_or(0.0);
    // The prior is the same in every frame: with a prior weight of 0.5 in C major, a G major chord
    // gains 0.5 * 0.8 = 0.4 throughout.
    d.scores = base.scores;
    for (auto& row : d.scores)
        for (std::size_t k = 0; k < k_count; ++k) row[k] = prior[k] + row[k];
    // Without a vocabulary there is no chord to name: the path stays empty.
    if (k_count > 0 && !d.scores.empty())
        d.path = harmony::viterbi_constant_penalty(d.scores, config.audio_change_penalty);
    return d;
}

}  // namespace

// A single pass with the key the caller gives; no key is estimated or refined.
Decoded decode_chords(std::span<const Chroma> chroma, const FrameChroma& frames, const std::optional<Key>& key,
                      const HarmonyConfig& config) {
    return decode_from(base_scores(chroma, frames, config), key, config);
}

// Mixes the notes of the decoded chord into each frame, so the key search also hears the chords.
// With a weight of 0.3 and a triad, the audio is scaled to 0.7 and each chord note gains 0.1.
std::vector<Chroma> key_chroma(std::span<const Chroma> chroma, const Decoded& decoded, const HarmonyConfig& config) {
    const double w = config.key_chord_weight;
    if (chroma.empty()) return {};
    // Without a positive weight the chroma comes back as it was, not normalised and in full
    // length; the mixed result is cut to the path and is empty if the path is.
    if (!(w > 0.0)) return std::vector<Chroma>(chroma.begin(), chroma.end());
    const std::size_t n = std::min(decoded.path.size(), chroma.size());
    std::vector<Chroma> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Chroma a = normalised(chroma[i]);
        for (std::size_t j = 0; j < 12; ++j) out[i][j] = (1.0 - w) * a[j];
        const auto classes = decoded.chords[decoded.path[i]].pitch_classes();
        for (std::uint8_t pc : classes) out[i][pc % 12] += w / static_cast<double>(classes.size());
    }
    return out;
}

// Rates how well the decoded chords of the given frames suit a key, either from a table of log
// probabilities or, when the table has no weight, from the fixed function weights. Modes other
// than major and minor score zero.
double chord_key_score(const Decoded& decoded, std::uint8_t tonic, KeyMode mode,
                       std::span<const std::size_t> frame_indices, const HarmonyConfig& config) {
    const bool major_minor = mode == KeyMode::major || mode == KeyMode::minor;
    const std::size_t key = static_cast<std::size_t>(tonic % 12) * 2 + (mode == KeyMode::minor ? 1 : 0);
    if (major_minor && config.key_table.weight > 0.0) {
        const auto& table = config.key_table.log_prob;
        // 24 keys by 24 triads; a table of another size gives no score instead of being read out
        // of bounds.
        if (table.size() != 576) return 0.0;
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t t : frame_indices) {
            if (t >= decoded.path.size()) continue;
            const Chord& c = decoded.chords[decoded.path[t]];
            if (!is_triad(c.quality)) continue;
            // One row per key, numbered like the triads: C minor is 1 and G major is 14, so the
            // entry is 1 * 24 + 14 = 38.
            sum += table[key * 24 + triad_index(c)];
            ++count;
        }
        if (count == 0) return 0.0;
        // This mean counts triad frames alone, while the function-weight branch below divides by
        // the number of given frames.
        return config.key_table.weight * (sum / static_cast<double>(count));
    }
    double sum = 0.0;
    if (major_minor)
        for (std::size_t t : frame_indices) {
            if (t >= decoded.path.size()) continue;
            const Chord& c = decoded.chords[decoded.path[t]];
            if (!is_triad(c.quality)) continue;
            const double w = key_model::function_weight(tonic, mode, c).value_or(0.0);
            // The added 0.02 keeps the logarithm finite for chords foreign to the key: a weight of
            // 0 gives about -3.9, a weight of 1 about 0.02.
            sum += std::log(w + 0.02);
        }
    return config.key_model_weight * sum / static_cast<double>(std::max<std::size_t>(frame_indices.size(), 1));
}

// Estimates one key from the summed chroma and decodes with it. If refinement is on, it then rates
// the 24 major and minor keys against that first decode and decodes again from the same base
// scores with the winner.
Decoded decode_refined(std::span<const Chroma> chroma, const FrameChroma& frames, const HarmonyConfig& config) {
    // The key changes only the prior: the rest of the frame scores is made once.
    const BaseScores base = base_scores(chroma, frames, config);
    // With no prior weight the key cannot change the scores, so estimation and refinement are both
    // skipped.
    if (!(config.key_prior_weight > 0.0)) return decode_from(base, std::nullopt, config);
    Chroma g{};
    for (const auto& c : chroma) {
        // Normalising first gives loud and soft frames an equal say in the estimate.
        const Chroma nc = normalised(c);
        for (std::size_t j = 0; j < 12; ++j) g[j] += nc[j];
    }
    const auto first = harmony::keys_from_windows(std::span<const Chroma>(&g, 1), false, config, 0.0);
    // A default key stands in when the search returns no span, so decoding still goes ahead.
    const Key estimate = first.empty() ? Key{} : Key{first.front().tonic, first.front().mode};
    Decoded decoded = decode_from(base, estimate, config);
    if (!config.key_refine) return decoded;
    const std::vector<Chroma> kc = key_chroma(chroma, decoded, config);
    Chroma k_sum{};
    for (const auto& c : kc)
        for (std::size_t j = 0; j < 12; ++j) k_sum[j] += c[j];
    // The whole recording is rated as one window, hence the full list of frame indices.
    std::vector<std::size_t> every(chroma.size());
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
    std::vector<double> scores(24);
    for (std::size_t i = 0; i < 24; ++i) {
        const Key k = key_of(i);
        scores[i] = harmony::key_corr(k_sum, harmony::mode_profile(config.key_profile, k.mode), k.tonic) +
                    chord_key_score(decoded, k.tonic, k.mode, every, config);
    }
    return decode_from(base, key_of(zandrel_vocrest_math::numeric::last_max_index_ignoring_nan(scores)), config);
}

// Sums the loud frames' chroma into windows of a fixed number of beats and hands them to the key
// search, along with a bonus drawn from the chords decoded in each window.
std::vector<KeySpan> analyse_keys_audio(const FrameChroma& frames, std::span<const Chroma> chroma,
                                        const TempoMap& tempo, std::int64_t offset, bool church_modes,
                                        const HarmonyConfig& config) {
    const Decoded decoded = decode_refined(chroma, frames, config);
    const std::vector<Chroma> kc = key_chroma(chroma, decoded, config);
    if (frames.positions.empty()) return {};
    const double w = config.key_window_beats;
    // A zero, negative or non-finite window length cannot divide the beats, so no keys are
    // returned.
    if (!(w > 0.0) || !std::isfinite(w)) return {};
    const double thr = largest_energy(frames) * config.min_energy_share;
    auto beat_of = [&](std::size_t t) {
        return tempo.sample_to_beat(static_cast<double>(zandrel_vocrest_model::add_positions(
            num::saturating_int_cast<std::int64_t>(frames.positions[t]), offset)));
    };
    // Aligns the windows to multiples of their length: with 4 beats and a first frame at beat 5.5
    // the origin is 4, and a frame at beat 13 falls in window floor(9 / 4) = 2.
    const double origin = std::floor(beat_of(0) / w) * w;
    // The cap bounds the allocation; frames past it are gathered in the last window.
    const std::size_t last =
        std::min(num::floor_to<std::size_t>((beat_of(frames.positions.size() - 1) - origin) / w), max_windows - 1);
    std::vector<Chroma> windows(last + 1, Chroma{});
    std::vector<std::vector<std::size_t>> members(last + 1);
    for (std::size_t t = 0; t < kc.size() && t < frames.energy.size(); ++t) {
        if (!(frames.energy[t] >= thr)) continue;
        const std::size_t i = std::min(num::floor_to<std::size_t>((beat_of(t) - origin) / w), last);
        for (std::size_t j = 0; j < 12; ++j) windows[i][j] += kc[t][j];
        // Remembers which frames went into the window, so that the bonus rates exactly the chords
        // behind its chroma.
        members[i].push_back(t);
    }
    const bool chord_bonus = config.key_model_weight > 0.0 || config.key_table.weight > 0.0;
    // Captures local data by reference, so it must not outlive this call.
    const harmony::KeyBonus bonus = [&](std::size_t i, std::uint8_t tonic, KeyMode mode) {
        if (!chord_bonus || (mode != KeyMode::major && mode != KeyMode::minor)) return 0.0;
        return chord_key_score(decoded, tonic, mode, members[i], config);
    };
    return harmony::keys_from_windows_with(windows, church_modes, config, origin, bonus);
}

// Joins neighbouring loud frames with the same decoded chord into runs, converts their edges to
// beats and lists the next best chords as alternatives. Quiet frames end a run and belong to none.
std::vector<ChordSpan> analyse_chords_audio(const FrameChroma& frames, std::span<const Chroma> chroma,
                                            const TempoMap& tempo, std::int64_t offset, bool snap,
                                            const HarmonyConfig& config) {
    std::vector<ChordSpan> spans;
    if (chroma.empty()) return spans;
    const Decoded decoded = decode_refined(chroma, frames, config);
    const double thr = largest_energy(frames) * config.min_energy_share;
    const std::size_t n = std::min({decoded.path.size(), frames.positions.size(), frames.energy.size()});
    auto quiet = [&](std::size_t t) { return frames.energy[t] < thr; };
    const std::int64_t half = static_cast<std::int64_t>(frames.hop / 2);
    auto beat_at = [&](std::int64_t sample) {
        return tempo.sample_to_beat(static_cast<double>(zandrel_vocrest_model::add_positions(sample, offset)));
    };
    auto snapped = [&](double x) {
        if (!snap) return x;
        const double r = num::round_half_away(x);
        // With a tolerance of 0.1, beat 3.95 moves to 4 while 3.8 stays where it is.
        return std::fabs(x - r) <= config.snap_tolerance_beats ? r : x;
    };
    const std::size_t vocab = decoded.chords.size();
    // Working buffers, refilled for each run that is kept.
    std::vector<std::size_t> order(vocab);
    std::vector<double> mean(vocab);
    std::size_t t = 0;
    while (t < n) {
        if (quiet(t)) {
            ++t;
            continue;
        }
        const std::size_t s = t;
        const std::size_t c = decoded.path[t];
        while (t < n && !quiet(t) && decoded.path[t] == c) ++t;
        const std::size_t e = t;
        const std::int64_t first = num::saturating_int_cast<std::int64_t>(frames.positions[s]);
        const std::int64_t last = num::saturating_int_cast<std::int64_t>(frames.positions[e - 1]);
        // Edges lie half a hop outside the run's outer frames, so runs that follow each other
        // meet. A run from frame 0 starts at sample 0, since half a hop earlier would be before
        // the recording.
        const double start = snapped(s == 0 ? beat_at(0) : beat_at(zandrel_vocrest_model::subtract_positions(first, half)));
        const double end = snapped(beat_at(zandrel_vocrest_model::add_positions(last, half)));
        // Snapping can pull both edges of a short run onto the same beat; such a run is dropped.
        // The index has already moved past it, so the loop still advances.
        if (!(start < end)) continue;
        for (std::size_t k = 0; k < vocab; ++k) {
            double sum = 0.0;
            for (std::size_t f = s; f < e; ++f) sum += decoded.scores[f][k];
            // Averages the final scores, key prior included, over the run.
            mean[k] = sum / static_cast<double>(e - s);
            order[k] = k;
        }
        // Highest mean first, ties in vocabulary order, NaN last.
        num::sort_total_by(order, [&](std::size_t k) { return -mean[k]; });
        const Chord& chord = decoded.chords[c];
        // Equal chords can touch once a run between them has been dropped or snapping has closed a
        // gap. The earlier span is extended and keeps its own alternatives.
        if (!spans.empty() && spans.back().chord == chord && std::fabs(spans.back().end_beat - start) < 1e-9) {
            spans.back().end_beat = end;
            continue;
        }
        ChordSpan span{start, end, chord, {}};
        for (std::size_t k : order) {
            if (span.alternatives.size() >= config.alternatives) break;
            // The path weighs changes as well as scores, so its chord need not have the highest
            // mean; it is skipped wherever it stands in the order.
            if (k != c) span.alternatives.push_back(decoded.chords[k]);
        }
        spans.push_back(std::move(span));
    }
    return spans;
}

// Lists triad numbers from 0 to 23 in time order. Quiet frames and other qualities are left out,
// so positions in the result do not match frame indices.
std::vector<std::size_t> decoded_triads(const FrameChroma& frames, std::span<const Chroma> chroma,
                                        const HarmonyConfig& config) {
    const Decoded decoded = decode_refined(chroma, frames, config);
    const double thr = largest_energy(frames) * config.min_energy_share;
    std::vector<std::size_t> triads;
    const std::size_t n = std::min({chroma.size(), decoded.path.size(), frames.energy.size()});
    for (std::size_t t = 0; t < n; ++t) {
        if (!(frames.energy[t] >= thr)) continue;
        const Chord& c = decoded.chords[decoded.path[t]];
        if (is_triad(c.quality)) triads.push_back(triad_index(c));
    }
    return triads;
}

}  // namespace zandrel_vocrest_analysis::harmony_audio
