// The client side of the command protocol: one command sent to a running instance over one
// new loopback connection, its reply turned into a value or an error text.
#pragma once

#include <string_view>

#include "zandrel_vocrest_commands/instance_registry.h"
#include "zandrel_vocrest_commands/instance_server.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_commands::instance {

/// Runs `command` with `args` on the instance of `info`: the reply's `result` (null when it
/// has none), or an error text (no connection, time-out, a bad reply, the instance's error).
/// Every error but the instance's own names the instance ("instance pid {} port {}"). Nothing
/// is sent where a listener of another user, or none of this user, holds the port. A
/// connection the server resets before any byte of a reply is tried once more on a new one.
/// Waits at most `timeouts.answer` to connect and for each read.
Result<Value> send(const InstanceInfo& info, std::string_view command, Value args,
                   Timeouts timeouts = {});

}  // namespace zandrel_vocrest_commands::instance
