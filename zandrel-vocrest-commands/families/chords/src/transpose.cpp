// chords.transpose: chords moved by semitones, or by degrees of the key that holds each chord
// (the project scale where no key does), triads taking the quality the scale gives them.
#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_model/key.h"

namespace zandrel_vocrest_commands::cmd_chords {

namespace {

// `steps` counts semitones, or scale degrees when `diatonic` is set. An index listed twice moves
// its chord twice.
struct Transpose {
    std::vector<std::uint64_t> indices;
    std::int32_t steps = 0;
    bool diatonic = false;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_chords

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_chords::Transpose> {
    using T = zandrel_vocrest_commands::cmd_chords::Transpose;
    static constexpr std::string_view name = "Transpose";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("indices", &T::indices).required().describe("The chords to move, by index in the Chord Track."),
        field("steps", &T::steps)
            .range(-zandrel_vocrest_commands::arg_range::semitones, zandrel_vocrest_commands::arg_range::semitones)
            .required()
            .describe("Semitones, or degrees with `diatonic`; negative moves down."),
        field("diatonic", &T::diatonic).describe("Move along the key instead of by semitones."));
};

namespace zandrel_vocrest_commands::cmd_chords {

namespace {

using zandrel_vocrest_model::ChordQuality;
using zandrel_vocrest_model::ChordSpan;
using zandrel_vocrest_model::Document;

// Remainder that stays within 0 to n-1 for negative values too, where plain `%` would not:
// wrap(-1, 7) gives 6. `n` must be above zero.
int wrap(long long value, int n) { return static_cast<int>(((value % n) + n) % n); }
std::uint8_t pitch_class(long long value) { return static_cast<std::uint8_t>(wrap(value, 12)); }

// The sorted, distinct pitch classes of the key holding the chord's start, else of the
// project scale.
std::vector<int> chord_scale(const Document& document, const ChordSpan& span) {
    std::vector<int> classes;
    // The start beat is inclusive and the end beat exclusive, so a chord starting exactly where
    // one key ends takes the next key. A chord that runs across a key change follows the key at
    // its start.
    const auto key = std::find_if(document.keys.begin(), document.keys.end(), [&](const auto& k) {
        return k.start_beat <= span.start_beat && k.end_beat > span.start_beat;
    });
    if (key != document.keys.end()) {
        for (std::int32_t step : zandrel_vocrest_model::chords::mode_steps(key->mode))
            classes.push_back(pitch_class(static_cast<long long>(key->tonic) + step));
    } else {
        for (const auto& step : document.scale.steps) {
            // Scale steps are in cents and may be microtonal; each is rounded to a semitone, so
            // 210 cents counts as 2.
            const auto semitones = zandrel_vocrest_math::numeric::round_to<std::int32_t>(step.cents / 100.0);
            classes.push_back(pitch_class(static_cast<long long>(semitones) + document.scale.tonic));
        }
    }
    // Adding the tonic wraps some classes round, so G major arrives as 7, 9, 11, 0, 2, 4, 6.
    // Sorting makes neighbouring entries neighbouring degrees, and dropping duplicates, such as
    // steps at 0 and 1200 cents, keeps a one-degree move from standing still.
    std::sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    return classes;
}

bool is_triad(ChordQuality quality) {
    return quality == ChordQuality::major || quality == ChordQuality::minor || quality == ChordQuality::diminished ||
           quality == ChordQuality::augmented;
}

// Finds the root's position in the scale, moves that position by `steps`, and for triads reads the
// new quality from the scale.
void move_diatonic(const Document& document, ChordSpan& span, std::int32_t steps) {
    auto& chord = span.chord;
    const std::vector<int> scale = chord_scale(document, span);
    const int n = static_cast<int>(scale.size());
    const auto found = std::find(scale.begin(), scale.end(), static_cast<int>(chord.root % 12));
    // A root outside the scale has no degree to count from, so it moves one semitone in the
    // direction of `steps`, whatever their number: in C major, C# goes to D for 2 and to C for -3.
    // The quality stays. An empty scale ends here too, which keeps `n` from being zero in the
    // `wrap` below.
    if (found == scale.end()) {
        const int sign = (steps > 0) - (steps < 0);
        chord.root = pitch_class(static_cast<long long>(chord.root) + sign);
        if (chord.bass) chord.bass = pitch_class(static_cast<long long>(*chord.bass) + sign);
        return;
    }
    const int p = static_cast<int>(found - scale.begin());
    const int q = wrap(static_cast<long long>(p) + steps, n);
    const int root = scale[static_cast<std::size_t>(q)];
    // Taken before the root is overwritten. The bass moves by this same number of semitones and
    // not along the scale, so C/E up one degree in C major becomes Dm/F#.
    const int shift = wrap(static_cast<long long>(root) - chord.root, 12);
    chord.root = static_cast<std::uint8_t>(root);
    if (chord.bass) chord.bass = pitch_class(static_cast<long long>(*chord.bass) + shift);
    // Other qualities move unchanged, so C7 up one degree becomes D7.
    if (!is_triad(chord.quality)) return;
    // The chord's third and fifth lie two and four degrees above the new root. For B in C major, q
    // is 6: entries 1 and 3 are D and F, 3 and 6 semitones up, so the chord is diminished.
    const int third = wrap(scale[static_cast<std::size_t>((q + 2) % n)] - root, 12);
    const int fifth = wrap(scale[static_cast<std::size_t>((q + 4) % n)] - root, 12);
    // In scales without stacked thirds the intervals can match no case, and the chord then keeps
    // its old quality. Even with zero steps a matching triad is fitted to the scale: D in C major
    // becomes Dm.
    if (third == 3 && fifth == 6) chord.quality = ChordQuality::diminished;
    else if (third == 3 && fifth == 7) chord.quality = ChordQuality::minor;
    else if (third == 4 && fifth == 7) chord.quality = ChordQuality::major;
    else if (third == 4 && fifth == 8) chord.quality = ChordQuality::augmented;
}

CmdResult<Value> transpose(Session& session, Transpose args) {
    auto& document = session.document;
    // All indices are checked before the first chord moves, so one bad index leaves the whole
    // track unchanged.
    for (std::uint64_t index : args.indices)
        if (index >= document.chords.size()) return invalid_args("no chord " + std::to_string(index));
    for (std::uint64_t index : args.indices) {
        ChordSpan& span = document.chords[static_cast<std::size_t>(index)];
        if (args.diatonic) {
            move_diatonic(document, span, args.steps);
        } else {
            span.chord.root = pitch_class(static_cast<long long>(span.chord.root) + args.steps);
            if (span.chord.bass) span.chord.bass = pitch_class(static_cast<long long>(*span.chord.bass) + args.steps);
        }
        // The alternatives belong to the chord before the move and are not transposed, so they are
        // dropped.
        span.alternatives.clear();
    }
    zandrel_vocrest_json::Array symbols;
    // Read in a second pass, after all moves, so a repeated index reports its final chord each
    // time: C with indices 0, 0 and one semitone gives D, D.
    for (std::uint64_t index : args.indices)
        symbols.emplace_back(document.chords[static_cast<std::size_t>(index)].chord.symbol());
    return Value::object({{"symbols", Value(std::move(symbols))}});
}

}  // namespace

CommandSpec row_transpose() {
    return command<Transpose>(
        {.name = "chords.transpose",
         .doc = "Move chords: by `steps` semitones, or with `diatonic` by `steps` degrees of the key (or of the project "
                "scale when there is no Key Track).",
         .body = transpose,
         .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_chords
