// The selection commands: change the document's note selection, keeping the previous one as
// the last selection, and answer {"selection": [ids]}. None is undoable.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_selection {

struct Sel {
    std::string select;
};

struct Lasso {
    double start = 0.0;
    double end = 0.0;
    float pitch_low = 0.0f;
    float pitch_high = 0.0f;
    bool add = false;
};

/// Installs `ids` as the selection, makes the former selection the last selection and
/// returns {"selection": ids}. Never fails and never checks the ids.
Value replace(zandrel_vocrest_model::Document& document, std::vector<std::uint64_t> ids);

/// The family's fifteen entries, in table order.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_selection

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_selection::Sel> {
    using T = zandrel_vocrest_commands::cmd_selection::Sel;
    static constexpr std::string_view name = "Sel";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("select", &T::select).required());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_selection::Lasso> {
    using T = zandrel_vocrest_commands::cmd_selection::Lasso;
    static constexpr std::string_view name = "Lasso";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(
        field("start", &T::start).required(), field("end", &T::end).required(),
        field("pitch_low", &T::pitch_low).required(), field("pitch_high", &T::pitch_high).required(),
        field("add", &T::add));
};
