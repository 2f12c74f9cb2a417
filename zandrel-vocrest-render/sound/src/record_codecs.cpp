// The codecs of this library's longer records, compiled once here rather than in every
// file that reads or writes them or a record holding them.
#include "zandrel_vocrest_render/sound.h"

#include "zandrel_vocrest_json/record.h"

template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::sound::SoundConfig>;
