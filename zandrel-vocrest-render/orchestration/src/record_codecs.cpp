// The codecs of this library's longer records, compiled once here rather than in every
// file that reads or writes them or a record holding them.
#include "zandrel_vocrest_render/gain.h"
#include "zandrel_vocrest_render/render_config.h"
#include "zandrel_vocrest_render/repair.h"

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/variant.h"

template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::gain::GainConfig>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::RegionConfig>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::RenderConfig>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::repair::RepairConfig>;
