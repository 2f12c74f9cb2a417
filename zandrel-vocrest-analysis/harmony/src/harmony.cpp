/*
 * Finds keys and chords of a set of notes on a beat grid. Notes are spread over windows as
 * pitch-class weights, windows are scored against every candidate key or chord, and a best path
 * with a fixed price per change picks one candidate per window. Neighbouring windows with the same
 * choice are then joined into spans measured in beats. The key path also takes windows made
 * elsewhere, with an optional bonus added to their scores.
 */
#include "zandrel_vocrest_analysis/harmony.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"

namespace zandrel_vocrest_analysis::harmony {

namespace num = zandrel_vocrest_math::numeric;

namespace {

constexpr double minus_infinity = -std::numeric_limits<double>::infinity();

// Window lists longer than this are cut: a note at an absurd beat must not make the analysis
// allocate without bound. A million windows is over four years of music at one beat a window.
constexpr std::size_t max_windows = std::size_t{1} << 20;

// Entries are indexed by semitones above the tonic, so index 7 is the fifth. Their scale is
// irrelevant, as key_corr removes mean and size.
constexpr Profile krumhansl_major = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr Profile krumhansl_minor = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
constexpr Profile temperley_major = {5.0, 2.0, 3.5, 2.0, 4.5, 4.0, 2.0, 4.5, 2.0, 3.5, 1.5, 4.0};
constexpr Profile temperley_minor = {5.0, 2.0, 3.5, 4.5, 2.0, 4.0, 2.0, 4.5, 3.5, 2.0, 1.5, 4.0};

// The index of the largest value, the first on ties; NaN is never chosen; 0 when no value is
// larger than minus infinity.
std::size_t first_best(std::span<const double> values) {
    std::size_t best = 0;
    double value = minus_infinity;
    for (std::size_t j = 0; j < values.size(); ++j)
        if (values[j] > value) {
            value = values[j];
            best = j;
        }
    return best;
}

double chroma_total(const Chroma& c) {
    double sum = 0.0;
    for (double v : c) sum += v;
    return sum;
}

// The index of a chord is root × 15 + quality. The path and the order of equal alternatives refer
// to this index, so the order of the loops matters.
std::vector<Chord> chord_candidates() {
    std::vector<Chord> chords;
    chords.reserve(180);
    for (std::uint8_t root = 0; root < 12; ++root)
        for (std::uint8_t q = 0; q < 15; ++q) chords.push_back(Chord{root, static_cast<ChordQuality>(q), std::nullopt});
    return chords;
}

}  // namespace

// Works on a copy, so the shared settings stay as they are; with one_voice disabled the copy is
// identical.
HarmonyConfig HarmonyConfig::for_one_voice() const {
    HarmonyConfig copy = *this;
    if (one_voice.enabled) {
        copy.chord_model_weight = one_voice.chord_model_weight;
        copy.template_weight = one_voice.template_weight;
        copy.key_prior_weight = one_voice.key_prior_weight;
    }
    return copy;
}

Profile mode_profile(KeyProfile profile, KeyMode mode) {
    const Profile& major = profile == KeyProfile::temperley ? temperley_major : krumhansl_major;
    const Profile& minor = profile == KeyProfile::temperley ? temperley_minor : krumhansl_minor;
    std::size_t shift = 0;
    switch (mode) {
        case KeyMode::major: return major;
        case KeyMode::minor: return minor;
        case KeyMode::dorian: shift = 2; break;
        case KeyMode::phrygian: shift = 4; break;
        case KeyMode::lydian: shift = 5; break;
        case KeyMode::mixolydian: shift = 7; break;
        case KeyMode::locrian: shift = 11; break;
        // A flat profile has no variance, so key_corr returns 0 for it whatever the chroma.
        case KeyMode::open: {
            Profile flat;
            flat.fill(1.0);
            return flat;
        }
    }
    Profile rotated;
    // A church mode is the major profile read from another degree: for dorian, rotated[0] is
    // major[2] and rotated[10] is major[0], the tonic of the parent major key.
    for (std::size_t j = 0; j < 12; ++j) rotated[j] = major[(j + shift) % 12];
    return rotated;
}

// Yields 24 keys, or 12 × 7 = 84 with church modes, grouped by tonic. The position in the list is
// the state number in the path search.
std::vector<KeyCandidate> key_candidates(bool church_modes) {
    std::vector<KeyCandidate> keys;
    for (std::uint8_t tonic = 0; tonic < 12; ++tonic) {
        keys.push_back({tonic, KeyMode::major});
        keys.push_back({tonic, KeyMode::minor});
        if (church_modes)
            for (KeyMode m : {KeyMode::dorian, KeyMode::phrygian, KeyMode::lydian, KeyMode::mixolydian, KeyMode::locrian})
                keys.push_back({tonic, m});
    }
    return keys;
}

// Mute wins over everything, then an explicit assignment, and the detected kind counts only when
// there is none; an assignment of false thus silences an active note.
bool is_sounding(const Note& note) {
    if (note.edits.muted) return false;
    if (note.edits.assignment.activated) return *note.edits.assignment.activated;
    return note.kind == zandrel_vocrest_model::NoteKind::active;
}

// Uses the edited centre, so a moved note counts where it now sounds: 6960 cents round to note 70,
// class 10.
std::uint8_t note_pitch_class(const Note& note) {
    const float cents = note.edited_centre_cents();
    const std::int64_t semitone = num::round_to<std::int64_t>(static_cast<double>(cents) / 100.0);
    return static_cast<std::uint8_t>(num::euclid_rem<std::int64_t>(semitone, 12));
}

double note_weight(const Note& note) {
    return static_cast<double>(zandrel_vocrest_math::units::db_to_gain(note.edits.gain_db)) *
           static_cast<double>(note.analysed.energy);
}

WindowChroma note_chroma(std::span<const Note* const> notes, const TempoMap& tempo, std::int64_t offset,
                         double window) {
    struct Beats {
        double b0, b1;
    };
    std::vector<Beats> beats;
    beats.reserve(notes.size());
    double first = std::numeric_limits<double>::infinity();
    double last = minus_infinity;
    // Notes that do not sound are included here: they add no weight later but still stretch the
    // range of windows.
    for (const Note* note : notes) {
        const auto span = note->edited_span();
        const double b0 = tempo.sample_to_beat(static_cast<double>(zandrel_vocrest_model::add_positions(span.start, offset)));
        const double b1 = tempo.sample_to_beat(static_cast<double>(zandrel_vocrest_model::add_positions(span.end, offset)));
        beats.push_back({b0, b1});
        if (!std::isnan(b0)) first = std::min(first, b0);
        if (!std::isnan(b1)) last = std::max(last, b1);
    }
    WindowChroma out;
    // Without notes first stays infinite, so an empty list also ends here with no windows. The
    // negated comparison catches a NaN window too.
    if (!std::isfinite(first) || !(window > 0.0) || !std::isfinite(window)) return out;
    // The grid is aligned to multiples of the window, not to the first note: with a window of 4
    // and notes from beat 5.5 to 13, the origin is 4 and ceil(9 / 4) = 3 windows follow.
    out.origin = std::floor(first / window) * window;
    const std::size_t n = std::min(num::saturating_cast<std::size_t>(std::ceil((last - out.origin) / window)), max_windows);
    // At least one window is kept, for example when a note of no length lies exactly on the
    // origin.
    out.windows.assign(std::max<std::size_t>(n, 1), Chroma{});
    const std::size_t count = out.windows.size();
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const Note& note = *notes[k];
        if (!is_sounding(note)) continue;
        const std::uint8_t pc = note_pitch_class(note);
        const double g = note_weight(note);
        const double b0 = beats[k].b0, b1 = beats[k].b1;
        // Only the windows the note can overlap (one more at each end against rounding); NaN
        // ends reach to the edge of the list.
        const std::size_t below = std::isnan(b0) ? 0 : num::floor_to<std::size_t>((b0 - out.origin) / window);
        const std::size_t from = below == 0 ? 0 : below - 1;
        const std::size_t to = std::isnan(b1) ? count : std::min(count, num::ceil_to<std::size_t>((b1 - out.origin) / window) + 1);
        for (std::size_t i = from; i < to; ++i) {
            const double s = out.origin + static_cast<double>(i) * window;
            const double e = s + window;
            const double hi = std::isnan(b1) ? e : std::min(e, b1);
            const double lo = std::isnan(b0) ? s : std::max(s, b0);
            // The extra windows at both ends give a negative difference, which is cut to 0 so that
            // they take nothing away.
            const double overlap = std::max(0.0, hi - lo);
            // A note of weight 2 from beat 5.5 to 9 adds 2.5 × 2 = 5 to the window at 4 and 1 × 2
            // = 2 to the one at 8.
            out.windows[i][pc] += overlap * g;
        }
    }
    return out;
}

double key_corr(const Chroma& chroma, const Profile& profile, std::uint8_t tonic) {
    Profile r;
    // Moves the profile to the tonic: for tonic 7, class 2 reads index (12 + 2 - 7) % 12 = 7, the
    // fifth. Adding 12 first keeps the unsigned difference from wrapping.
    for (std::size_t j = 0; j < 12; ++j) r[j] = profile[(12 + j - tonic % 12) % 12];
    double mx = 0.0, mr = 0.0;
    for (std::size_t j = 0; j < 12; ++j) {
        mx += chroma[j];
        mr += r[j];
    }
    mx /= 12.0;
    mr /= 12.0;
    double num_sum = 0.0, sx = 0.0, sr = 0.0;
    for (std::size_t j = 0; j < 12; ++j) {
        const double dx = chroma[j] - mx, dr = r[j] - mr;
        num_sum += dx * dr;
        sx += dx * dx;
        sr += dr * dr;
    }
    const double den = std::sqrt(sx) * std::sqrt(sr);
    // The correlation lies in -1 to 1, so loudness has no influence. A silent or even chroma has
    // no variance and gives 0 for every key, leaving the choice to the neighbouring windows.
    return den > 0.0 ? num_sum / den : 0.0;
}

// Finds the row-by-row choice of states with the largest total score minus one penalty per change.
// Since any change costs the same, only the best previous state can be worth coming from, so a row
// costs time proportional to the states, not to their square. The first row sets the number of
// states.
std::vector<std::size_t> viterbi_constant_penalty(std::span<const std::vector<double>> scores, double penalty) {
    if (scores.empty()) return {};
    const std::size_t states = scores[0].size();
    const std::size_t rows = scores.size();
    std::vector<double> delta(scores[0]);
    std::vector<std::size_t> back(rows * states, 0);
    for (std::size_t t = 1; t < rows; ++t) {
        const std::size_t b = first_best(delta);
        const double floor_value = states == 0 ? 0.0 : delta[b] - penalty;
        const std::vector<double>& row = scores[t];
        for (std::size_t j = 0; j < states; ++j) {
            double value = delta[j];
            std::size_t from = j;
            // With totals 1.0 and 0.2 and a penalty of 0.5, the second state is better reached
            // from the first, at 0.5. On a tie the path stays where it is.
            if (delta[j] < floor_value) {
                value = floor_value;
                from = b;
            }
            back[t * states + j] = from;
            // A score missing from a short row rules its state out for that row.
            delta[j] = value + (j < row.size() ? row[j] : minus_infinity);
        }
    }
    std::vector<std::size_t> path(rows, 0);
    if (states == 0) return path;
    path[rows - 1] = zandrel_vocrest_math::numeric::last_max_index_ignoring_nan(delta);
    // Walks backwards, because row t of back names the state at t - 1 and the best end is known
    // only now.
    for (std::size_t t = rows - 1; t >= 1; --t) path[t - 1] = back[t * states + path[t]];
    return path;
}

std::vector<KeySpan> keys_from_windows_with(std::span<const Chroma> windows, bool church_modes,
                                            const HarmonyConfig& config, double origin, const KeyBonus& bonus) {
    std::vector<KeySpan> spans;
    if (windows.empty()) return spans;
    const std::vector<KeyCandidate> keys = key_candidates(church_modes);
    std::vector<Profile> profiles;
    profiles.reserve(keys.size());
    for (const auto& k : keys) profiles.push_back(mode_profile(config.key_profile, k.mode));
    std::vector<std::vector<double>> score(windows.size(), std::vector<double>(keys.size()));
    // Bonus and change penalty act on the correlation's scale: a penalty of 0.5 means that a new
    // key must gain more than 0.5 in total over its windows, or twice that for a passing change
    // and return.
    for (std::size_t i = 0; i < windows.size(); ++i)
        for (std::size_t k = 0; k < keys.size(); ++k)
            score[i][k] = key_corr(windows[i], profiles[k], keys[k].tonic) +
                          (bonus ? bonus(i, keys[k].tonic, keys[k].mode) : 0.0);
    const auto path = viterbi_constant_penalty(score, config.key_change_penalty);
    const double w = config.key_window_beats;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const double start = origin + static_cast<double>(i) * w;
        const KeyCandidate& key = keys[path[i]];
        // Every window yields a key, so these spans follow one another without gaps, and two
        // neighbours always differ in tonic or mode.
        if (!spans.empty() && spans.back().tonic == key.tonic && spans.back().mode == key.mode) {
            spans.back().end_beat = start + w;
        } else {
            spans.push_back(KeySpan{start, start + w, key.tonic, key.mode});
        }
    }
    return spans;
}

std::vector<KeySpan> keys_from_windows(std::span<const Chroma> windows, bool church_modes, const HarmonyConfig& config,
                                       double origin) {
    return keys_from_windows_with(windows, church_modes, config, origin, KeyBonus{});
}

std::vector<KeySpan> analyse_keys(std::span<const Note* const> notes, const TempoMap& tempo, std::int64_t offset,
                                  bool church_modes, const HarmonyConfig& config) {
    // The windows must be built with key_window_beats, since the spans are laid out with that same
    // width.
    const WindowChroma chroma = note_chroma(notes, tempo, offset, config.key_window_beats);
    return keys_from_windows(chroma.windows, church_modes, config, chroma.origin);
}

double template_score(const Chroma& chroma, const Chord& chord) {
    Chroma t{};
    const auto classes = chord.pitch_classes();
    // The first listed class weighs 1.2, which separates chords that share their classes but list
    // a different one first.
    for (std::size_t i = 0; i < classes.size(); ++i) t[classes[i] % 12] = i == 0 ? 1.2 : 1.0;
    double cc = 0.0, tt = 0.0, ct = 0.0;
    for (std::size_t j = 0; j < 12; ++j) {
        cc += chroma[j] * chroma[j];
        tt += t[j] * t[j];
        ct += chroma[j] * t[j];
    }
    // A silent window scores 0 for all chords and avoids dividing 0 by 0. Otherwise this is a
    // cosine, independent of loudness: three equal classes of a triad give 3.2 / (√3 × √3.44) ≈
    // 0.996.
    if (cc == 0.0) return 0.0;
    return ct / (std::sqrt(cc) * std::sqrt(tt));
}

std::vector<ChordSpan> analyse_chords(std::span<const Note* const> notes, const TempoMap& tempo, std::int64_t offset,
                                      const HarmonyConfig& config) {
    std::vector<ChordSpan> spans;
    const WindowChroma chroma = note_chroma(notes, tempo, offset, config.step_beats);
    if (chroma.windows.empty()) return spans;
    // The loudest window is the reference for the energy limit; NaN totals are left out.
    double top = 0.0;
    for (const auto& w : chroma.windows) {
        const double total = chroma_total(w);
        if (!std::isnan(total)) top = std::max(top, total);
    }
    const std::vector<Chord> candidates = chord_candidates();
    std::vector<std::vector<double>> score(chroma.windows.size(), std::vector<double>(candidates.size()));
    for (std::size_t i = 0; i < chroma.windows.size(); ++i)
        for (std::size_t k = 0; k < candidates.size(); ++k) score[i][k] = template_score(chroma.windows[i], candidates[k]);
    const auto path = viterbi_constant_penalty(score, config.chord_change_penalty);
    const double step = config.step_beats;
    std::vector<std::size_t> order(candidates.size());
    for (std::size_t i = 0; i < chroma.windows.size(); ++i) {
        // Quiet windows took part in the path but produce no span: with a top of 10 and a share of
        // 0.1, totals below 1 leave a gap.
        if (chroma_total(chroma.windows[i]) < top * config.min_energy_share) continue;
        const double start = chroma.origin + static_cast<double>(i) * step;
        const Chord& chord = candidates[path[i]];
        // The same chord is continued only if the previous span ends here, so a gap starts a new
        // span. The tolerance absorbs rounding in the beat sums.
        if (!spans.empty() && spans.back().chord == chord && std::fabs(spans.back().end_beat - start) < 1e-9) {
            spans.back().end_beat = start + step;
            continue;
        }
        ChordSpan span{start, start + step, chord, {}};
        // The list is refilled because the previous sort left it reordered, and equal scores must
        // come out in candidate order.
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        const std::vector<double>& row = score[i];
        // Highest first, equal scores in candidate order, NaN last.
        num::sort_total_by(order, [&](std::size_t k) { return -row[k]; });
        for (std::size_t k : order) {
            if (span.alternatives.size() >= config.alternatives) break;
            // The path may have kept a chord that is not this window's best; that best chord then
            // leads the alternatives. They come from the span's first window, as later windows
            // only extend its end.
            if (k != path[i]) span.alternatives.push_back(candidates[k]);
        }
        spans.push_back(std::move(span));
    }
    return spans;
}

}  // namespace zandrel_vocrest_analysis::harmony
