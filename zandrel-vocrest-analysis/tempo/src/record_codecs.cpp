// The codecs of this library's longer records, compiled once here rather than in every
// file that reads or writes them or a record holding them.
#include "zandrel_vocrest_analysis/beat_features.h"
#include "zandrel_vocrest_analysis/neural_beats.h"
#include "zandrel_vocrest_analysis/rhythm.h"
#include "zandrel_vocrest_analysis/tempo.h"

#include "zandrel_vocrest_json/record.h"

template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::beat_features::BeatFeatureConfig>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::neural_beats::NeuralBeatConfig>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::rhythm::RhythmConfig>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::tempo::TempoConfig>;
