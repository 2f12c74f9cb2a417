// The command bodies of the macro family and what they share: the notes a macro works on.
#pragma once

#include <cstdint>
#include <vector>

#include "zandrel_vocrest_commands/cmd_macro.h"

namespace zandrel_vocrest_commands::cmd_macro {

CmdResult<Value> correct_pitch(Session& session, CorrectPitch args);
CmdResult<Value> quantize_time(Session& session, QuantizeTime args);
CmdResult<Value> level(Session& session, Level args);
CmdResult<Value> random_deviations(Session& session, Random args);

/// The ids a macro works on: those `select` names; without it the document's selection as
/// stored when it is not empty, else every note. A selector error is returned unchanged.
CmdResult<std::vector<std::uint64_t>> macro_targets(const Session& session, const std::optional<std::string>& select);

}  // namespace zandrel_vocrest_commands::cmd_macro
