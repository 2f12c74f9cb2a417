#include "zandrel_vocrest_commands/macro_config.h"

#include "zandrel_vocrest_json/record.h"

namespace zandrel_vocrest_commands::tuning_settings {

// The record is plain data described in its header; this unit makes sure the description
// compiles with the codecs on its own.
static_assert(std::tuple_size_v<decltype(zandrel_vocrest_json::Record<MacroConfig>::fields)> == 24);

}  // namespace zandrel_vocrest_commands::tuning_settings
