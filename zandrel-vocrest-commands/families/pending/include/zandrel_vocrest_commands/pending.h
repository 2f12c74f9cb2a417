// The command families that are listed in the command table before their bodies are built.
// Each entry keeps its place, name and undoable flag; running it fails with
// "not built yet: {name}". A family leaves this list when its own module lands.
#pragma once

#include <string_view>
#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::pending {

/// The arguments of a command not built yet: any object (members are ignored).
struct PendingArgs {};

/// The entries of a family module not built yet (`cmd_source`, `cmd_note`, ...), in the
/// family's own order; empty for a name that is not a pending family.
std::vector<CommandSpec> specs(std::string_view family_module);

}  // namespace zandrel_vocrest_commands::pending

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::pending::PendingArgs> {
    static constexpr std::string_view name = "PendingArgs";
    static constexpr std::string_view description = "The arguments of a command that is not built yet.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple();
};
