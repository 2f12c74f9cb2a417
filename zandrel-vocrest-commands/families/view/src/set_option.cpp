// view.set_option: one view option by its name in the view state's record.
#include <algorithm>
#include <string>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_view {

namespace {

// Changes one view option by way of the JSON form of the whole view state: the state is written
// out, the named member is replaced, and the result is read back. The session's view is assigned
// only when that read succeeds, so a value that does not fit leaves it untouched.
struct SetOption {
    std::string name;
    Value value;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_view

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_view::SetOption> {
    using T = zandrel_vocrest_commands::cmd_view::SetOption;
    static constexpr std::string_view name = "SetOption";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("name", &T::name).required(), field("value", &T::value).required());
};

namespace zandrel_vocrest_commands::cmd_view {

namespace json = zandrel_vocrest_json;

namespace {

CmdResult<Value> set_option(Session& session, SetOption args) {
    Value state = json::to_value(session.view);
    Value* member = state.find(args.name);
    // Refuses an unknown name instead of adding it; the pointer is also written through just
    // below.
    if (member == nullptr) return invalid_args("no view option " + args.name);
    *member = std::move(args.value);
    auto read = json::from_value<ViewState>(state);
    if (!read) return invalid_args(std::move(read).error());
    ViewState& view = session.view;
    view = std::move(*read);
    // The order matters, as the ball is bounded by the parenthesis already clamped: 1.4 and 1.2
    // both become 1, and a parenthesis lowered to 0.3 pulls a ball of 0.5 down to 0.3.
    view.start_parenthesis = std::min(1.0f, std::max(0.0f, view.start_parenthesis));
    view.start_ball = std::min(view.start_parenthesis, std::max(0.0f, view.start_ball));
    return Value::object({{"ok", true}});
}

}  // namespace

CommandSpec row_set_option() {
    return command<SetOption>({.name = "view.set_option",
                               .doc = "Set a Note Editor option by name (show_pitch_curve, show_tails, "
                                      "blob_height_pct, pitch_background, ...).",
                               .body = set_option});
}

}  // namespace zandrel_vocrest_commands::cmd_view
