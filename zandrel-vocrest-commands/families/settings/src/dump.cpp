// settings.dump: the effective settings of the document's rules version and the layers.
#include "common/settings_common.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_settings {

namespace {

CmdResult<Value> dump(Session& session, NoArgs) {
    // Computing the effective settings can fail; the error is then the whole answer and no partial
    // dump is returned.
    auto settings = session.effective_settings();
    if (!settings) return cmd_fail(std::move(settings).error());
    // Hash and settings are taken from one and the same value, so the hash belongs to exactly the
    // JSON beside it. "rules" names the rule set the defaults came from.
    return Value::object({{"hash", settings->hash()},
                          {"rules", session.document.rules},
                          {"settings", settings->to_json()}});
}

}  // namespace

CommandSpec row_dump() {
    return command<NoArgs>({.name = "settings.dump",
                            .doc = "The effective detection, macro, render and harmony settings as JSON: the defaults "
                                   "of the project's rule set with the overlay laid over them.",
                            .body = dump});
}

}  // namespace zandrel_vocrest_commands::cmd_settings
