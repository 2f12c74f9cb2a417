// The codecs of the tempo, time signature, chord, key and scale records, compiled once here
// rather than in every file that reads or writes them or a record holding them.
#include "zandrel_vocrest_model/harmony.h"
#include "zandrel_vocrest_model/key.h"
#include "zandrel_vocrest_model/scale.h"
#include "zandrel_vocrest_model/tempo.h"
#include "zandrel_vocrest_model/time_signature.h"

#include "zandrel_vocrest_json/record.h"

template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::TempoMap>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::TimeSignatureMap>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::ChordSpan>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::KeySpan>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::Scale>;
