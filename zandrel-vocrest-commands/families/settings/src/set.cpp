// settings.set: one setting by its dotted path, pushed as a layer of its own.
#include <string>
#include <tuple>

#include "common/settings_common.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_settings {

namespace {

// One change: a dotted path and a JSON value. The value is kept as a generic Value because its
// type depends on the field the path names.
struct Set {
    std::string path;
    Value value;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_settings

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_settings::Set> {
    using T = zandrel_vocrest_commands::cmd_settings::Set;
    static constexpr std::string_view name = "Set";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // Both members are required, so there is no form of the command that clears a single setting
    // by leaving out its value.
    static constexpr auto fields = field_list(
        field("path", &T::path)
            .required()
            .describe("Dotted path of the field, starting with `detect`, `macros`, `render` or `harmony`."),
        field("value", &T::value).required().describe("The new value."));
};

namespace zandrel_vocrest_commands::cmd_settings {

namespace {

CmdResult<Value> set(Session& session, Set args) {
    // layer_at turns path and value into a layer. The value is moved because it is not used again,
    // while the path is still reported below.
    auto layer = tuning_settings::layer_at(args.path, std::move(args.value));
    // A path refused here has changed nothing in the session.
    if (!layer) return cmd_fail(std::move(layer).error());
    return push_and_report(session, std::move(*layer), args.path);
}

}  // namespace

CommandSpec row_set() {
    return command<Set>({.name = "settings.set",
                         .doc = "Sets one setting by its dotted path, e.g. `detect.segment.boundary.threshold`. An "
                                "unknown field is refused with its name.",
                         .body = set});
}

}  // namespace zandrel_vocrest_commands::cmd_settings
