/*
 * Turns note centres in cents into whole semitone names, using a scale to settle centres that fall
 * between two semitones. A phrase uses the scale it is given, or else the candidate scale that
 * lies closest to its notes; if too few pitch classes occur, there is no scale and names come from
 * plain rounding. The tuning offset is removed first, so scale and names are judged on the same
 * grid.
 */
#include "zandrel_vocrest_analysis/naming.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::naming {

namespace num = zandrel_vocrest_math::numeric;

namespace {

// A centre as seen from the semitone below it.
struct Position {
    double x = 0.0;        // semitones above MIDI note 0
    std::int32_t lo = 0;   // the semitone below
    double frac = 0.0;     // cents above lo
    // Exactly halfway goes up.
    std::int32_t nearest() const { return frac >= 50.0 ? lo + 1 : lo; }
};

Position position(double centre, double offset) {
    Position p;
    p.x = (centre - offset) / 100.0;
    // Floor, not truncation, keeps frac non-negative: a centre of -30 with no offset gives lo -1,
    // frac 70 and nearest 0.
    const double fl = std::floor(p.x);
    p.lo = num::saturating_cast<std::int32_t>(fl);
    p.frac = (p.x - fl) * 100.0;
    return p;
}

std::size_t class_of(std::int64_t n) { return static_cast<std::size_t>(num::euclid_rem<std::int64_t>(n, 12)); }

ScaleSet scale_on(std::size_t tonic, std::initializer_list<std::size_t> steps) {
    ScaleSet s{};
    for (std::size_t step : steps) s[(tonic + step) % 12] = true;
    return s;
}

}  // namespace

std::int32_t note_name(const std::optional<ScaleSet>& scale, const NamingConfig& config, double centre, double offset) {
    const Position p = position(centre, offset);
    // The scale decides only inside the band, both ends included, and only if exactly one
    // neighbour belongs to it. With a band of 30 to 70 in C major, x = 61.4 becomes 62 although 61
    // is nearer.
    if (scale && config.band_low_cents <= p.frac && p.frac <= config.band_high_cents) {
        const bool low_in = (*scale)[class_of(p.lo)];
        const bool high_in = (*scale)[class_of(static_cast<std::int64_t>(p.lo) + 1)];
        if (low_in && !high_in) return p.lo;
        if (high_in && !low_in) return p.lo + 1;
    }
    return p.nearest();
}

std::optional<ScaleSet> phrase_scale(std::span<const PhraseNote> notes, const NamingConfig& config, double offset) {
    std::array<bool, 12> seen{};
    for (const auto& n : notes) seen[class_of(position(n.centre_cents, offset).nearest())] = true;
    const auto distinct = static_cast<std::uint64_t>(std::count(seen.begin(), seen.end(), true));
    if (distinct < config.min_pitch_classes) return std::nullopt;

    std::vector<ScaleSet> candidates;
    for (std::size_t t = 0; t < 12; ++t) candidates.push_back(scale_on(t, {0, 2, 4, 5, 7, 9, 11}));
    // Added after the major scales, so a tie goes to a major scale.
    if (config.harmonic_minor)
        for (std::size_t t = 0; t < 12; ++t) candidates.push_back(scale_on(t, {0, 2, 3, 5, 7, 8, 11}));

    std::optional<ScaleSet> chosen;
    double chosen_cost = 0.0;
    for (const ScaleSet& candidate : candidates) {
        double cost = 0.0;
        for (const auto& n : notes) {
            const Position p = position(n.centre_cents, offset);
            double d = config.distance_cap_cents;
            // The widest gap in a candidate is three semitones (8 to 11), so this window contains
            // the nearest scale tone on either side. The cap limits how much one stray note can
            // cost.
            for (std::int64_t k = static_cast<std::int64_t>(p.lo) - 3; k <= static_cast<std::int64_t>(p.lo) + 4; ++k)
                if (candidate[class_of(k)]) d = std::min(d, std::fabs(100.0 * p.x - 100.0 * static_cast<double>(k)));
            cost += n.weight * d;
        }
        // The margin stops rounding noise from replacing an earlier candidate of equal cost.
        if (!chosen || cost < chosen_cost - 1e-9) {
            chosen = candidate;
            chosen_cost = cost;
        }
    }
    return chosen;
}

std::vector<std::int32_t> phrase_names(std::span<const PhraseNote> notes, const std::optional<ScaleSet>& scale,
                                       const NamingConfig& config, double offset) {
    const std::optional<ScaleSet> used = scale ? scale : phrase_scale(notes, config, offset);
    std::vector<std::int32_t> names;
    names.reserve(notes.size());
    for (const auto& n : notes) names.push_back(note_name(used, config, n.centre_cents, offset));
    return names;
}

}  // namespace zandrel_vocrest_analysis::naming
