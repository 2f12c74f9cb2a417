// The argument record that several edit commands share.
#pragma once

#include <tuple>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/select_arg.h"

namespace zandrel_vocrest_commands::cmd_edit {

/// The notes a command reads: `edit.copy` and `edit.read_notes`.
struct Select {
    selector::SelectText select;
};

}  // namespace zandrel_vocrest_commands::cmd_edit

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_edit::Select> {
    using T = zandrel_vocrest_commands::cmd_edit::Select;
    static constexpr std::string_view name = "Select";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(zandrel_vocrest_commands::selector::select_field(&T::select));
};
