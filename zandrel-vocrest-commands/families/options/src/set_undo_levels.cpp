// options.set_undo_levels: the number of undo steps kept.
#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_options {

namespace {

// The 0 is only a starting value for decoding. It lies outside the accepted range, and the field
// is required, so the body does not get it from an omitted argument.
struct UndoLevels {
    std::uint64_t levels = 0;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_options

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_options::UndoLevels> {
    using T = zandrel_vocrest_commands::cmd_options::UndoLevels;
    static constexpr std::string_view name = "UndoLevels";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // The limits are checked here and not in the body. The upper one comes from the session's own
    // constant, so the two cannot drift apart; the help text below repeats it as a plain number
    // and has to be kept in step by hand.
    static constexpr auto fields = field_list(field("levels", &T::levels)
        .range(1, zandrel_vocrest_commands::Session::max_undo_levels)
        .required());
};

namespace zandrel_vocrest_commands::cmd_options {

namespace {

// Stores the number as it is, relying on the range in the record above.
CmdResult<Value> undo_levels(Session& session, UndoLevels args) {
    session.document.prefs.undo_levels = args.levels;
    return Value::object({{"undo_levels", args.levels}});
}

}  // namespace

CommandSpec row_set_undo_levels() {
    return command<UndoLevels>({.name = "options.set_undo_levels",
                                .doc = "Maximum undo levels (Preferences, 1 to 100; older steps are dropped).",
                                .body = undo_levels, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_options
