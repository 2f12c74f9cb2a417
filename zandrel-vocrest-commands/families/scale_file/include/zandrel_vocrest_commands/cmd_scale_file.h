// The scale-file family: `scale.apply_preset` (the Scale window's Apply), `scale.load_file`,
// `scale.save_file` and the listings `scale.list_files` and `scale.list_scala`. The file format,
// its readers and the listing operations themselves are in scale_files.h.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_scale_file {

/// The family's five entries.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_scale_file
