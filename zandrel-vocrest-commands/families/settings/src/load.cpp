// settings.load: a settings file laid over the current settings as one layer.
#include <string>
#include <tuple>

#include "common/settings_common.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_settings {

namespace {

// The path serves twice: to read the file, and to name it in the answer or in an error.
struct Load {
    std::string path;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_settings

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_settings::Load> {
    using T = zandrel_vocrest_commands::cmd_settings::Load;
    static constexpr std::string_view name = "Load";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("path", &T::path).required().describe("The settings file."));
};

namespace zandrel_vocrest_commands::cmd_settings {

namespace {

CmdResult<Value> load(Session& session, Load args) {
    auto layer = tuning_settings::read_layer(args.path);
    // A file that cannot be read as a layer ends the command before the session is changed.
    if (!layer) return cmd_fail(std::move(layer).error());
    // The layer is moved into the session; the path is passed along to be reported.
    auto reported = push_and_report(session, std::move(*layer), args.path);
    // The push can refuse what the file contains, and its error does not name the file. in_file
    // adds the path, so the user learns which file was at fault.
    if (!reported) return cmd_fail(tuning_settings::in_file(args.path, std::move(reported).error()));
    return reported;
}

}  // namespace

CommandSpec row_load() {
    return command<Load>({.name = "settings.load",
                          .doc = "Lays a settings file (a JSON object naming only the fields it changes) over the "
                                 "current settings.",
                          .body = load});
}

}  // namespace zandrel_vocrest_commands::cmd_settings
