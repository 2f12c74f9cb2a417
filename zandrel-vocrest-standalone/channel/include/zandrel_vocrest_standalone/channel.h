// The standalone's remote command channel: what it lends the instance command server (kind
// "standalone") for each request, and its stop query. The transport commands (play, stop,
// locate) act on the player at once, "instance.info" is answered from the player, and every
// command but that one runs through the command registry on the live session.
#pragma once

#include <optional>
#include <string_view>

#include "zandrel_vocrest_commands/command_channel.h"
#include "zandrel_vocrest_commands/instance_server.h"
#include "zandrel_vocrest_standalone/player.h"

namespace zandrel_vocrest_standalone::channel {

using zandrel_vocrest_json::Value;

/// The player's command channel: the commands it answers itself, the session lock, the
/// revision raised after an edit and the editor woken after each command, "rpc" uses counted.
zandrel_vocrest_commands::instance::Channel command_channel(player::PlayerShared& player);

/// One request through the channel: the answer, or the command's error.
zandrel_vocrest_commands::CmdResult<Value> handle(player::PlayerShared& player, std::string_view name, const Value& args);

/// The player's diagnostics object of "instance.info".
Value instance_info(player::PlayerShared& player);

/// Starts the command server of kind "standalone"; prints "zandrel-vocrest: no command
/// channel: {}" and gives none when it cannot start. The server ends once `quit` is set.
std::optional<zandrel_vocrest_commands::instance::Serving> serve(const player::PlayerHandle& player);

}  // namespace zandrel_vocrest_standalone::channel
