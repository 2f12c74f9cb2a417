/*
 * Builds a scale from a chord's own pitch classes joined with the mode steps of the key, if one is
 * given, each measured upward from the chord root.
 */
#include "zandrel_vocrest_model/harmony.h"

#include <algorithm>
#include <array>

namespace zandrel_vocrest_model::chords {

Scale chord_scale(const Chord& chord, const std::optional<KeySpan>& key) {
    std::array<bool, 12> chord_tone{};
    for (std::uint8_t pc : chord.pitch_classes()) chord_tone[pc % 12] = true;
    std::array<bool, 12> key_tone{};
    if (key)
        for (std::int32_t step : mode_steps(key->mode)) key_tone[static_cast<std::size_t>((key->tonic % 12 + step) % 12)] = true;

    const int root = chord.root % 12;
    Scale s;
    s.name = chord.symbol() + " chord scale";
    s.tonic = static_cast<std::uint8_t>(root);
    s.steps.clear();
    for (int p = 0; p < 12; ++p) {
        const auto index = static_cast<std::size_t>(p);
        if (!chord_tone[index] && !key_tone[index]) continue;
        // Wrapped upward from the root: with root 9, pitch class 0 gives (0 - 9 + 12) % 12 = 3, so
        // 300 cents.
        const double offset = ((p - root + 12) % 12) * 100.0;
        // A tone in both sets stays primary; the key only adds secondary degrees.
        s.steps.push_back(ScaleStep{offset, chord_tone[index] ? DegreeKind::primary : DegreeKind::secondary, {}});
    }
    std::stable_sort(s.steps.begin(), s.steps.end(),
                     [](const ScaleStep& a, const ScaleStep& b) { return a.cents < b.cents; });
    return s;
}

}  // namespace zandrel_vocrest_model::chords
