// Harmony spans: a chord over a beat span with the alternatives analysis found, and the chord
// scale that chord snapping and the pitch lanes use.
#pragma once

#include <optional>
#include <vector>

#include "zandrel_vocrest_model/chord.h"
#include "zandrel_vocrest_model/key.h"
#include "zandrel_vocrest_model/scale.h"

namespace zandrel_vocrest_model {

/// A chord over a beat span: start_beat <= beat < end_beat. Owns its alternatives.
struct ChordSpan {
    double start_beat = 0.0;
    double end_beat = 0.0;
    Chord chord;
    /// Other chords analysis found, in its order; empty for a chord the user set.
    std::vector<Chord> alternatives;

    friend bool operator==(const ChordSpan&, const ChordSpan&) = default;
};

namespace chords {

using zandrel_vocrest_model::ChordSpan;

/// The chord's tones as primary degrees and the key's other tones as secondary degrees, on the
/// chord's root, named after the chord symbol followed by " chord scale".
Scale chord_scale(const Chord& chord, const std::optional<KeySpan>& key);

}  // namespace chords

}  // namespace zandrel_vocrest_model

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::ChordSpan> {
    using T = zandrel_vocrest_model::ChordSpan;
    static constexpr std::string_view name = "ChordSpan";
    static constexpr std::string_view description = "A chord over a beat span, with alternatives from analysis.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        field_list(field("start_beat", &T::start_beat).required(), field("end_beat", &T::end_beat).required(),
                        field("chord", &T::chord).required(), field("alternatives", &T::alternatives));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::ChordSpan>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::ChordSpan> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::ChordSpan>;
