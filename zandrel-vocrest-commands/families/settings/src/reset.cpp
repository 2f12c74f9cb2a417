// settings.reset: drops every layer; the rules version's code defaults are installed.
#include "common/settings_common.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_settings {

namespace {

CmdResult<Value> reset(Session& session, NoArgs) {
    // The layers go first; the settings read next are then those without any overlay.
    session.reset_settings();
    // Read anew even though the layers are gone: the caller gets the hash of the settings now in
    // force, comparable with the one from `settings.dump`.
    auto settings = session.effective_settings();
    if (!settings) return cmd_fail(std::move(settings).error());
    return Value::object({{"hash", settings->hash()}});
}

}  // namespace

CommandSpec row_reset() {
    return command<NoArgs>({.name = "settings.reset",
                            .doc = "Drops the overlay: every setting returns to the defaults of the project's rule set.",
                            .body = reset});
}

}  // namespace zandrel_vocrest_commands::cmd_settings
