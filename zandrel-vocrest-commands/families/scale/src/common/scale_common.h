// The names the commands that choose and set up the project scale share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/scale_edit.h"
#include "zandrel_vocrest_model/scale.h"

namespace zandrel_vocrest_commands::cmd_scale {

using scale_edit::PathArg;
using zandrel_vocrest_model::DegreeKind;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::Scale;

}  // namespace zandrel_vocrest_commands::cmd_scale
