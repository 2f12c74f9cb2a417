// view.set_tool: the editing tool.
#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_view {

namespace {

// Puts the chosen tool into the session's view and answers it in its JSON form. The record
// requires the argument, so the default in the struct is no fallback for a call that leaves it
// out. The document is not touched.
struct SetTool {
    Tool tool = Tool::main;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_view

// Has to be declared before `command<SetTool>` in `row_set_tool` makes use of it.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_view::SetTool> {
    using T = zandrel_vocrest_commands::cmd_view::SetTool;
    static constexpr std::string_view name = "SetTool";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("tool", &T::tool).required());
};

namespace zandrel_vocrest_commands::cmd_view {

namespace json = zandrel_vocrest_json;

namespace {

CmdResult<Value> set_tool(Session& session, SetTool args) {
    session.view.tool = args.tool;
    return Value::object({{"tool", json::to_value(args.tool)}});
}

}  // namespace

CommandSpec row_set_tool() {
    return command<SetTool>({.name = "view.set_tool",
                             .doc = "Select the editing tool.",
                             .body = set_tool});
}

}  // namespace zandrel_vocrest_commands::cmd_view
