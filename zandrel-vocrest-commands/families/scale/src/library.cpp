// scale.library: the built-in scales and temperaments, in library order.
#include "common/scale_common.h"
#include "zandrel_vocrest_model/scale_library.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// Turns the model's library into one row per scale with its name, period and number of degrees,
// keeping the order in which the library yields them.
CmdResult<Value> library(Session&, NoArgs) {
    // The session parameter is unnamed because the answer doesn't depend on the project, and with
    // nothing changed the command is registered without an undo mode.
    zandrel_vocrest_json::Array rows;
    for (const Scale& scale : zandrel_vocrest_model::scale::library()) {
        rows.push_back(Value::object({{"name", scale.name},
                                      {"period", scale.period_cents},
                                      {"steps", static_cast<std::uint64_t>(scale.steps.size())}}));
    }
    return Value(std::move(rows));
}

}  // namespace

CommandSpec row_library() {
    return command<NoArgs>(
        {.name = "scale.library", .doc = "List the built in scales and temperaments.", .body = library});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
