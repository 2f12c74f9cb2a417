// How an instance meets the outside: its remote command channel (the per-user instance
// registry and the loopback server, answering the instance commands itself) and the host's
// plug-in state, which is the project container of the instance's session.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_commands/command_channel.h"
#include "zandrel_vocrest_commands/instance_server.h"
#include "zandrel_vocrest_engine/shared.h"
#include "zandrel_vocrest_math/front_end.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_engine {

/// Publishes the instance (a plug-in format) and serves its commands until `stop` is set.
/// When the channel cannot be opened the reason is traced ("no command channel: ...") and
/// nothing is returned: the instance runs without remote control.
std::optional<zandrel_vocrest_commands::instance::Serving> serve_commands(
    std::shared_ptr<Shared> shared, zandrel_vocrest_math::front_end::FrontEnd kind);

/// The instance's remote command channel: `Shared::commands` with the commands the instance
/// answers itself, "instance.learn_tempo" (member `stretch`) and "instance.info".
zandrel_vocrest_commands::instance::Channel remote_channel(Shared& shared);

/// One remote request through the channel; nothing throws.
CmdResult<Value> remote_command(Shared& shared, std::string_view name, const Value& args);

/// The instance's diagnostics object of "instance.info".
Value instance_info(Shared& shared);

/// The host's plug-in state: the project container of the session. A failed save is traced
/// and answered with its error, never with empty bytes.
zandrel_vocrest_math::Result<std::vector<std::uint8_t>> save_state(Shared& shared);

/// Restores plug-in state: empty bytes keep the session; unreadable bytes are refused with the
/// container's error text and keep the session. Otherwise the loaded document becomes the
/// session (sources whose audio cannot be loaded are marked missing), the revision is raised
/// and the restored document is rendered and published before it returns.
zandrel_vocrest_math::Result<void> load_state(Shared& shared, std::span<const std::uint8_t> bytes);

}  // namespace zandrel_vocrest_engine
