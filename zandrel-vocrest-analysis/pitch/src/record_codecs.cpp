// The codecs of this library's longer records, compiled once here rather than in every
// file that reads or writes them or a record holding them.
#include "zandrel_vocrest_analysis/chroma.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/fusion.h"
#include "zandrel_vocrest_analysis/neural_prior.h"
#include "zandrel_vocrest_analysis/track.h"

#include "zandrel_vocrest_json/record.h"

template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::chroma::ChromaConfig>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::frames::FrameConfig>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::fusion::FusionConfig>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::NeuralConfig>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::track::TrackConfig>;
