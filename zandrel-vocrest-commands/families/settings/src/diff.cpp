// settings.diff: the effective settings that differ from the rules version's code defaults.
#include "common/settings_common.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_settings {

namespace {

CmdResult<Value> diff(Session& session, NoArgs) {
    auto settings = session.effective_settings();
    if (!settings) return cmd_fail(std::move(settings).error());
    // Compares the effective settings, as the first operand, with the defaults of the document's
    // own rule set, both in JSON form.
    auto difference = tuning_settings::diff_json(settings->to_json(),
                                                 tuning_settings::Settings::for_rules(session.document.rules).to_json());
    // diff_json may hold no value. An empty object then takes its place, so a caller can read
    // "diff" as an object without a special case for unchanged settings.
    return Value::object({{"diff", difference ? std::move(*difference) : Value::object()},
                          {"rules", session.document.rules}});
}

}  // namespace

CommandSpec row_diff() {
    return command<NoArgs>({.name = "settings.diff",
                            .doc = "Only the settings that differ from the defaults of the project's rule set.",
                            .body = diff});
}

}  // namespace zandrel_vocrest_commands::cmd_settings
