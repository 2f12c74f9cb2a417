/*
 * Pushes one settings layer onto the session and reports the hash of the settings that result.
 */
#include "common/settings_common.h"

#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_settings {

CmdResult<Value> push_and_report(Session& session, Value layer, const std::string& path) {
    auto pushed = session.push_settings_layer(std::move(layer));
    if (!pushed) return cmd_fail(std::move(pushed).error());
    // Read after the push, so that the hash covers the new layer.
    auto settings = session.effective_settings();
    if (!settings) return cmd_fail(std::move(settings).error());
    return Value::object({{"hash", settings->hash()}, {"path", path}});
}

}  // namespace zandrel_vocrest_commands::cmd_settings
