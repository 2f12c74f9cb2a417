// What the settings commands share: the argument record of those without arguments (it
// refuses unknown members) and the report of a pushed layer.
#pragma once

#include <string>
#include <tuple>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_settings {

/// The record of `settings.dump`, `settings.diff` and `settings.reset`.
struct NoArgs {};

/// Pushes `layer` and answers {"hash", "path"} of the effective settings after it.
CmdResult<Value> push_and_report(Session& session, Value layer, const std::string& path);

}  // namespace zandrel_vocrest_commands::cmd_settings

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_settings::NoArgs> {
    static constexpr std::string_view name = "NoArgs";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list();
};
