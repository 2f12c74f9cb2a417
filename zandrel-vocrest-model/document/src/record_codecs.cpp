// The codecs of the algorithm, preference, host context, applied macro and sound editor
// records, compiled once here rather than in every file that reads or writes them or a record
// holding them.
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_model/macros.h"
#include "zandrel_vocrest_model/prefs.h"
#include "zandrel_vocrest_model/sound.h"

#include "zandrel_vocrest_json/record.h"

template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::AlgorithmParams>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::DocumentPrefs>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::HostContext>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::AppliedMacros>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::SoundEditorSettings>;
