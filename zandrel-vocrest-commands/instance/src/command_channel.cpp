/*
 * Runs one named command for a front end, turning a throw into a failed result. The channel's own
 * commands are asked first; a name they lack or decline goes to the registry's table, run inside
 * channel.locked. The ran hook and the usage count follow once locked has returned.
 */
#include "zandrel_vocrest_commands/command_channel.h"

#include <algorithm>
#include <utility>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_commands/usage.h"

namespace zandrel_vocrest_commands::instance {

namespace {

CmdResult<Value> run_table_command(const Channel& channel, std::string_view name, Value args) {
    Ran ran = channel.locked([&](Session& session) {
        // The arguments are moved out here, so channel.locked may call this body once at most.
        Ran done{registry::execute(session, name, std::move(args))};
        // A failed command leaves changed false, even when its name is one that needs a render.
        done.changed = done.result && registry::needs_render(name);
        return done;
    });
    if (channel.ran) channel.ran(ran.changed);
    if (channel.counts_uses) usage::count_channel_command(name, ran.result);
    return std::move(ran.result);
}

// The front end's words for a throw, or the exception's own text ("unexpected failure" for a
// throw that is no exception) when it gives none.
std::string thrown_text(const Channel& channel, const std::exception* thrown) {
    if (channel.thrown) return channel.thrown(thrown);
    return thrown != nullptr ? thrown->what() : "unexpected failure";
}

}  // namespace

CmdResult<Value> run(const Channel& channel, std::string_view name, Value args) {
    try {
        const auto own = std::find_if(channel.own.begin(), channel.own.end(),
                                      [&](const OwnCommand& command) { return command.name == name; });
        if (own != channel.own.end()) {
            // An empty answer declines the command; args is not moved here because the table then
            // still needs it.
            if (std::optional<CmdResult<Value>> answer = own->answer(args)) return std::move(*answer);
        }
        return run_table_command(channel, name, std::move(args));
    } catch (const std::exception& error) {
        return failed(thrown_text(channel, &error));
    } catch (...) {
        return failed(thrown_text(channel, nullptr));
    }
}

Executor executor(Channel channel, std::function<bool()> stop) {
    Executor executor;
    executor.run = [channel = std::move(channel)](const std::string& command, Value args) {
        return run(channel, command, std::move(args));
    };
    executor.stop = std::move(stop);
    return executor;
}

}  // namespace zandrel_vocrest_commands::instance
