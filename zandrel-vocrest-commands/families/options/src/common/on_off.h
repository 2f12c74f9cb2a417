// The argument record of the options that are switched on or off.
#pragma once

#include <tuple>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_options {

/// `options.set_assignment_mode`, `options.compare`, `options.set_monitor`,
/// `options.set_replace_ranges`.
struct OnOff {
    bool on = false;
};

}  // namespace zandrel_vocrest_commands::cmd_options

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_options::OnOff> {
    using T = zandrel_vocrest_commands::cmd_options::OnOff;
    static constexpr std::string_view name = "OnOff";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("on", &T::on).required());
};
