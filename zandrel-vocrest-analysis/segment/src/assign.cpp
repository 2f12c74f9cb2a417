/*
 * Finds where notes fall silent before their end, and proposes octave alternatives for notes whose
 * harmonics suggest another pitch. For the alternatives, active notes are measured in parallel
 * batches: windows of audio go through a bank of Goertzel filters at the harmonics and halfway
 * between them. The two energy ratios that result are compared with thresholds, and a note that
 * passes one yields a potential note an octave lower or higher. Ids are handed out serially after
 * each batch, and the caller's id counter moves only when the whole run completes.
 */
#include "zandrel_vocrest_analysis/assign.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "zandrel_vocrest_math/contract.h"
#include "zandrel_vocrest_math/mapped_pages.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/window.h"

namespace zandrel_vocrest_analysis::assign {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::NoteKind;

namespace {

// Both ratios are in dB and floored at -120, since evidence() clamps them at 1e-12 before the
// logarithm.
struct Evidence {
    float sub_db = 0.0f;   // energy halfway between the harmonics, over all harmonics
    float odd_db = 0.0f;   // odd harmonics over even harmonics
};

/// powers[j] = |Σ x(n)·e^(−iω_j n)|² over a windowed block, by the Goertzel recurrence. The
/// recurrences of all frequencies advance together: each is one long chain of dependent
/// additions, and side by side they keep the vector unit busy instead of waiting on each other.
/// Every frequency's sums are the same operations in the same order as on its own.
void powers_at(std::span<const double> block, std::span<const double> omegas, std::span<double> powers) {
    // Sixteen lanes hold exactly one group from evidence(): eight harmonics and their eight
    // halfway points. Lanes beyond count run with a zero coefficient and are not read out.
    constexpr std::size_t lanes = 16;
    for (std::size_t first = 0; first < omegas.size(); first += lanes) {
        const std::size_t count = std::min(lanes, omegas.size() - first);
        double coefficient[lanes] = {}, s1[lanes] = {}, s2[lanes] = {};
        for (std::size_t j = 0; j < count; ++j) coefficient[j] = 2.0 * std::cos(omegas[first + j]);
        for (double x : block) {
#pragma GCC unroll 16
            for (std::size_t j = 0; j < lanes; ++j) {
                const double s0 = x + coefficient[j] * s1[j] - s2[j];
                s2[j] = s1[j];
                s1[j] = s0;
            }
        }
        // Rounding can take this difference slightly below zero; the floor keeps a negative power
        // out of the caller's sums.
        for (std::size_t j = 0; j < count; ++j)
            powers[first + j] = std::max(s1[j] * s1[j] + s2[j] * s2[j] - coefficient[j] * s1[j] * s2[j], 0.0);
    }
}

// Sums the harmonic powers over windows stepped through the note, leaving out edge_share of its
// length at each end. Returns nothing when no window fits the audio or the ratios would have no
// denominator, which callers take as no grounds for an alternative.
std::optional<Evidence> evidence(const Note& note, const PotentialInput& input, const AssignConfig& config,
                                 std::span<const float> window) {
    if (config.harmonics == 0 || window.empty()) return std::nullopt;
    const double rate = input.sample_rate;
    const double start = static_cast<double>(note.span.start), end = static_cast<double>(note.span.end);
    const double len = std::max(end - start, 0.0);
    const double a = start + len * config.edge_share, b = end - len * config.edge_share;
    const double w = static_cast<double>(window.size());
    // Leaves room for one window even when the trimmed note is shorter than the window; that
    // window then reads past the trimmed end.
    const double last = std::max(a + w, b);
    // A step below one sample would never move on.
    const double step = std::max(config.step_seconds * rate, 1.0);
    const std::int64_t hop = std::max<std::uint32_t>(input.hop, 1);
    const auto& curve = note.analysed.curve;
    std::vector<double> block(window.size());
    constexpr std::uint64_t group = 8;
    double all = 0.0, odd = 0.0, even = 0.0, sub = 0.0;
    for (double p = a; p + w <= last; p += step) {
        const auto s = numeric::saturating_cast<std::int64_t>(p);
        if (s < 0) continue;
        if (static_cast<std::uint64_t>(s) + window.size() > input.audio.size()) break;
        // The window's pitch is read off the note's curve at the analysis frame it starts in.
        const std::int64_t frame = s / hop - static_cast<std::int64_t>(note.analysed.frame_start);
        const std::size_t i = frame > 0 ? static_cast<std::size_t>(frame) : 0;
        const float c = i < curve.size() && std::isfinite(curve[i]) ? curve[i] : 0.0f;
        // Curve values are offsets from the centre in cents, with 6900 at 440 Hz: a centre of 5700
        // and an offset of 0 give 440 * 2^-1 = 220 Hz.
        const double f0 = 440.0 * std::exp2((static_cast<double>(c) + note.analysed.centre_cents - 6900.0) / 1200.0);
        for (std::size_t n = 0; n < window.size(); ++n)
            block[n] = static_cast<double>(window[n]) * input.audio[static_cast<std::size_t>(s) + n];
        // The harmonics a group at a time: harmonic k at 2j, the point halfway below it at 2j + 1.
        for (std::uint64_t first = 1; first <= config.harmonics; first += group) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(group, config.harmonics - first + 1));
            double omegas[2 * group], powers[2 * group];
            for (std::size_t j = 0; j < count; ++j) {
                const double kd = static_cast<double>(first + j);
                omegas[2 * j] = 2.0 * std::numbers::pi * kd * f0 / rate;
                omegas[2 * j + 1] = 2.0 * std::numbers::pi * (kd - 0.5) * f0 / rate;
            }
            powers_at(block, std::span<const double>(omegas, 2 * count), std::span<double>(powers, 2 * count));
            for (std::size_t j = 0; j < count; ++j) {
                const double e = powers[2 * j];
                all += e;
                ((first + j) % 2 == 1 ? odd : even) += e;
                sub += powers[2 * j + 1];
            }
        }
    }
    // Written as negations so that NaN sums are turned away too. A single configured harmonic
    // leaves even at 0 and so gives no evidence.
    if (!(all > 0.0) || !(even > 0.0)) return std::nullopt;
    return Evidence{static_cast<float>(10.0 * std::log10(std::max(sub / all, 1e-12))),
                    static_cast<float>(10.0 * std::log10(std::max(odd / even, 1e-12)))};
}

}  // namespace

// Walks back from each note's end to the last frame still within tail_hold_db of the note's
// energy, and starts the tail where that frame ends. An earlier tail is cleared first, so a note
// that no longer qualifies ends up without one.
void set_tails(std::span<Note> notes, const zandrel_vocrest_model::Frames& frames, const AssignConfig& config) {
    const std::int64_t hop = std::max<std::uint32_t>(frames.hop, 1);
    const std::int64_t min_tail = numeric::saturating_cast<std::int64_t>(config.min_tail_seconds * frames.sample_rate);
    const float hold = std::pow(10.0f, -config.tail_hold_db / 20.0f);
    const auto levels = std::span<const float>(frames.rms);
    for (Note& note : notes) {
        note.analysed.tail.reset();
        const float energy = note.analysed.energy;
        if (!(energy > 0.0f)) continue;
        const std::int64_t first = std::max<std::int64_t>(note.span.start / hop, 0);
        const std::int64_t last = std::min<std::int64_t>(note.span.end / hop, static_cast<std::int64_t>(levels.size()));
        // With a hop of 512 and an end at 10000, the walk starts at frame 18, the last to end
        // inside the note. If frame 15 is the first loud enough, t = 512 * 16 = 8192 and the tail
        // is 1808 samples long. Only that frame is tested against min_tail, hence the break.
        for (std::int64_t k = last - 1; k >= first; --k) {
            if (!(levels[static_cast<std::size_t>(k)] >= energy * hold)) continue;
            const std::int64_t t = std::min(note.span.end, hop * (k + 1));
            if (note.span.end - t >= min_tail) note.analysed.tail = t;
            break;
        }
    }
}

// Copies the analysis whole and shifts only its centre. The curve holds offsets from that centre,
// so the entire pitch line moves along with it. Each call uses up one id.
Note alternative(const Note& note, float offset_cents, float plausibility, std::uint64_t& next_id) {
    Note out;
    out.id = next_id++;
    out.kind = NoteKind::potential;
    out.span = note.span;
    out.separation_before = note.separation_before;
    out.began_soft = note.began_soft;
    out.revision = note.revision;
    out.analysed = note.analysed;
    out.analysed.centre_cents = note.analysed.centre_cents + offset_cents;
    out.analysed.plausibility = plausibility;
    return out;
}

// Returns an empty list, without reporting progress, when no note qualifies, and nullopt when
// progress asks to stop. The candidates point into input.notes, which must stay in place for the
// whole run.
std::optional<std::vector<Note>> potential_notes_with_progress(const PotentialInput& input, std::uint64_t& next_id,
                                                               const AssignConfig& config,
                                                               zandrel_vocrest_math::ProgressFn& progress) {
    ZANDREL_VOCREST_ASSERT(input.sample_rate > 0 && input.hop > 0, "potential notes without a sample rate or a hop");
    std::vector<const Note*> candidates;
    for (const Note& note : input.notes)
        if (note.kind == NoteKind::active && note.analysed.plausibility > 0.0f) candidates.push_back(&note);
    std::vector<Note> out;
    if (candidates.empty()) return out;
    // The cap bounds the window when the audio is short. At one sample more than the audio, no
    // position fits and evidence() returns nothing.
    const auto window = zandrel_vocrest_math::window::hann(static_cast<std::size_t>(
        std::min<std::uint64_t>(config.window, input.audio.size() + 1)));
    const std::size_t batch = static_cast<std::size_t>(std::max<std::uint64_t>(config.progress_batch_notes, 1));
    // Ids are counted on a copy, so a cancelled run leaves next_id as it was.
    std::uint64_t counter = next_id;
    std::vector<std::optional<Evidence>> found;
    for (std::size_t from = 0; from < candidates.size(); from += batch) {
        const std::size_t count = std::min(batch, candidates.size() - from);
        found.assign(count, std::nullopt);
        // Each task writes only its own slot of found. Ids and output order come from the serial
        // loop below, so they don't depend on how the tasks are scheduled.
        zandrel_vocrest_math::pool::parallel_for(count, [&](std::size_t i) {
            found[i] = evidence(*candidates[from + i], input, config, window);
        });
        // The batch's notes (in time order) are read no more: a long source's pages under
        // them are dropped, in one go.
        zandrel_vocrest_math::mapped_pages::release(
            input.audio, static_cast<std::size_t>(std::max<std::int64_t>(candidates[from]->span.start, 0)),
            static_cast<std::size_t>(std::max<std::int64_t>(candidates[from + count - 1]->span.end, 0)));
        for (std::size_t i = 0; i < count; ++i) {
            if (!found[i]) continue;
            const Note& note = *candidates[from + i];
            const double f = 440.0 * std::exp2((note.analysed.centre_cents - 6900.0) / 1200.0);
            // Plausibility starts at 0.5 on the threshold and reaches 1 at 20 dB beyond it: a
            // threshold of -18 and a sub_db of -8 give 10 / 40 + 0.5 = 0.75. The two tests are
            // independent, so one note can yield both octaves.
            if (found[i]->sub_db > config.sub_threshold_db && config.min_hz <= f / 2.0)
                out.push_back(alternative(
                    note, -1200.0f,
                    numeric::clamp((found[i]->sub_db - config.sub_threshold_db) / 40.0f + 0.5f, 0.5f, 1.0f), counter));
            if (found[i]->odd_db < config.odd_threshold_db)
                out.push_back(alternative(
                    note, 1200.0f,
                    numeric::clamp((config.odd_threshold_db - found[i]->odd_db) / 40.0f + 0.5f, 0.5f, 1.0f), counter));
        }
        const std::size_t done = std::min(from + count, candidates.size());
        // A stop is honoured after the last batch as well, and it discards everything found so
        // far.
        if (!progress(static_cast<float>(done) / static_cast<float>(candidates.size()))) return std::nullopt;
    }
    next_id = counter;
    return out;
}

std::vector<Note> potential_notes(const PotentialInput& input, std::uint64_t& next_id, const AssignConfig& config) {
    auto never = zandrel_vocrest_math::progress::never_cancels();
    auto out = potential_notes_with_progress(input, next_id, config, never);
    return out ? std::move(*out) : std::vector<Note>{};
}

}  // namespace zandrel_vocrest_analysis::assign
