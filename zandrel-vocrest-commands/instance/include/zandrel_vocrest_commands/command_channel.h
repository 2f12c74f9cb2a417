// The one executor of every front end's command channel: what a request of the command server
// (or of a front end's own caller) runs through. A command the front end answers itself has a
// row in the command table and its body in the front end's own table; every other command runs
// through the table on the front end's live session, under the lock the front end holds for it,
// and the front end hears after each run whether it changed the document. The error stays a
// `CmdError` up to the reply line; no exception leaves a run, a throw is answered in the front
// end's own words.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_commands/instance_server.h"
#include "zandrel_vocrest_commands/session.h"

namespace zandrel_vocrest_commands::instance {

/// A command a front end answers itself. `answer` gives the answer, or none to run the command
/// through the table after all (what the front end did first stays done: the standalone moves
/// its player before the transport commands run).
struct OwnCommand {
    std::string_view name;   // a row of the command table
    std::function<std::optional<CmdResult<Value>>(const Value& args)> answer;
};

/// One run of a table command: its result, and whether it changed what is rendered (the
/// table's `needs_render` for a run that succeeded).
struct Ran {
    CmdResult<Value> result;
    bool changed = false;
};

/// What a front end lends its channel.
struct Channel {
    std::vector<OwnCommand> own;
    /// Calls `run` on the live session while holding what the front end holds for a command
    /// (the session's lock), and then does, before letting go, what a run that changed the
    /// document means to the front end at once (raise its revision, ask for a render). A
    /// front end that has no live session now answers its own error without calling `run`.
    std::function<Ran(const std::function<Ran(Session&)>& run)> locked;
    /// The change notice: after each table command, holding nothing, with whether it changed
    /// the document (tell the host, raise the revision, wait for the render, wake the editor).
    /// Empty: nothing to do.
    std::function<void(bool changed)> ran;
    /// Whether the table commands are counted for usage statistics under "rpc"; the commands
    /// the front end answers itself never are.
    bool counts_uses = false;
    /// The error text of a throw during a run: of the exception, or of a throw that is no
    /// exception (null). Unset: the exception's text, or "unexpected failure".
    std::function<std::string(const std::exception* thrown)> thrown;
};

/// Runs one command through the channel: the front end's own answer when it has one, else the
/// table's run under the front end's lock. Never throws.
CmdResult<Value> run(const Channel& channel, std::string_view name, Value args);

/// The command server's executor for `channel`, done once `stop` answers true.
Executor executor(Channel channel, std::function<bool()> stop);

}  // namespace zandrel_vocrest_commands::instance
