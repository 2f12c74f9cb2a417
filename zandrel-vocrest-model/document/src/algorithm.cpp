/*
 * Translates between enum values and their text names. Parsing normalises the text and looks it up
 * in a list of accepted spellings, while the naming overloads index fixed tables by the
 * enumerator's numeric value. Every spelling in `algorithm_json` is also accepted by the parser,
 * so a stored name reads back; a new algorithm needs an entry in both.
 */
#include "zandrel_vocrest_model/algorithm.h"

#include <array>
#include <string>
#include <utility>

namespace zandrel_vocrest_model {

std::optional<Algorithm> parse_algorithm(std::string_view text) {
    std::string name(text);
    for (char& c : name) {
        // Only ASCII letters are folded, independent of locale: "Poly-Sustain" becomes
        // "poly_sustain". Nothing is trimmed, so a leading space turns into '_' and the lookup
        // fails.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        else if (c == ' ' || c == '-') c = '_';
    }
    // The two "polyphonic_" spellings are read as aliases but never written. Debug forms such as
    // "PolySustain" do not match, as they have no separator.
    static constexpr std::array<std::pair<std::string_view, Algorithm>, 8> names{{
        {"universal", Algorithm::universal},
        {"percussive", Algorithm::percussive},
        {"percussive_pitched", Algorithm::percussive_pitched},
        {"melodic", Algorithm::melodic},
        {"poly_sustain", Algorithm::poly_sustain},
        {"polyphonic_sustain", Algorithm::poly_sustain},
        {"poly_decay", Algorithm::poly_decay},
        {"polyphonic_decay", Algorithm::poly_decay},
    }};
    for (const auto& [candidate, algorithm] : names)
        if (name == candidate) return algorithm;
    return std::nullopt;
}

namespace {

template <std::size_t N, typename E>
std::string_view pick(const std::array<std::string_view, N>& names, E value) {
    // A negative value would wrap to a huge index, so the single upper bound check covers both
    // ends and yields an empty view.
    const auto index = static_cast<std::size_t>(value);
    return index < N ? names[index] : std::string_view{};
}

// Order matters in these tables: position i must name the enumerator whose value is i. The views
// point at string literals, so returned names never dangle.
constexpr std::array<std::string_view, 6> algorithm_json{
    "universal", "percussive", "percussive_pitched", "melodic", "poly_sustain", "poly_decay"};
constexpr std::array<std::string_view, 6> algorithm_debug{
    "Universal", "Percussive", "PercussivePitched", "Melodic", "PolySustain", "PolyDecay"};
constexpr std::array<std::string_view, 3> playback_json{"tonal", "tonal_high", "complex"};
constexpr std::array<std::string_view, 3> playback_debug{"Tonal", "TonalHigh", "Complex"};
constexpr std::array<std::string_view, 4> engine_json{"auto", "psola", "harmonic", "resample"};
constexpr std::array<std::string_view, 4> engine_debug{"Auto", "Psola", "Harmonic", "Resample"};
constexpr std::array<std::string_view, 2> character_json{"smooth", "crisp"};
constexpr std::array<std::string_view, 6> preview_json{"off", "synth", "tempo", "pitch", "formants", "sibilance"};

}  // namespace

std::string_view json_name(Algorithm value) { return pick(algorithm_json, value); }
std::string_view json_name(PlaybackType value) { return pick(playback_json, value); }
std::string_view json_name(RenderEngine value) { return pick(engine_json, value); }
std::string_view json_name(Character value) { return pick(character_json, value); }
std::string_view json_name(PreviewMode value) { return pick(preview_json, value); }
std::string_view debug_name(Algorithm value) { return pick(algorithm_debug, value); }
std::string_view debug_name(PlaybackType value) { return pick(playback_debug, value); }
std::string_view debug_name(RenderEngine value) { return pick(engine_debug, value); }

}  // namespace zandrel_vocrest_model
