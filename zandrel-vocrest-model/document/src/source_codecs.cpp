// The codecs of the source and track records, compiled once here rather than in every file that
// reads or writes them or a record holding them.
#include "zandrel_vocrest_model/source.h"
#include "zandrel_vocrest_model/track.h"

#include "zandrel_vocrest_json/record.h"

template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::Source>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::Track>;
