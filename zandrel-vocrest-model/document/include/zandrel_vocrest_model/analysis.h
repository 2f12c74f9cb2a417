// Everything a detection run leaves on a source besides its notes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_model/beats.h"
#include "zandrel_vocrest_model/events.h"
#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/harmony.h"
#include "zandrel_vocrest_model/key.h"
#include "zandrel_vocrest_model/span.h"

namespace zandrel_vocrest_model {

/// A source's stored analysis: frames, onsets, sibilant spans, beats, chords and keys, the
/// algorithm with its parameters, and the stamps of the tracker and settings that made it.
///
/// Immutable once shared: a source holds it through `SharedAnalysis`, and the editor, renderer
/// and commands read one value from several threads at once. A change always goes to a private
/// copy (`Source::analysis_mut`). Copying deep-copies every field except `beats`, whose copy
/// shares the cell, so a pending beat detection resolves for every copy.
struct Analysis {
    Frames frames;
    std::vector<Event> events;
    std::vector<SampleSpan> sibilants;
    std::string tracker;         // name and version of the pitch tracker, e.g. "yin-viterbi-1"
    std::string settings_hash;   // stamp of the detection settings; empty when none was recorded
    std::optional<std::vector<ChordSpan>> chords;
    std::optional<std::vector<KeySpan>> keys;
    BeatsCell beats;
    AlgorithmParams params;
    std::uint32_t version = 1;   // 1 as detected, 2 once stamped with the settings
    Algorithm algorithm = Algorithm::melodic;
};

/// The shared, immutable form in which sources hold their analysis.
using SharedAnalysis = std::shared_ptr<const Analysis>;

}  // namespace zandrel_vocrest_model
