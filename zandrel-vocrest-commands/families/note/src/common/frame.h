// The frame every selector-driven note command shares: the selector argument, resolving
// `select` (absent: the selection) into note ids, the empty-selection failure and the walk over
// the resolved notes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_commands/selector.h"
#include "zandrel_vocrest_commands/util.h"

namespace zandrel_vocrest_commands::cmd_note {

/// The selector argument most note commands share.
struct Select {
    selector::SelectText select;
};

}  // namespace zandrel_vocrest_commands::cmd_note

namespace zandrel_vocrest_commands::cmd_note::frame {

using Ids = std::vector<std::uint64_t>;

/// The ids `select` names, in selector order ("selected" when absent).
inline CmdResult<Ids> resolve(const Session& session, const std::optional<std::string>& select) {
    return selector::resolve_or_selected(session.document, select);
}

/// `resolve`, failing with "no notes selected" when nothing is named.
inline CmdResult<Ids> resolve_some(const Session& session, const std::optional<std::string>& select) {
    auto ids = resolve(session, select);
    if (ids && ids->empty()) return failed("no notes selected");
    return ids;
}

/// The transition edit for a steepness: none for exactly 0 (the original transition), else
/// the steepness held to -100 to 100.
std::optional<zandrel_vocrest_model::TransitionShape> transition_shape(float steepness_pct);

/// Applies `change` to every resolved note that exists, raising its revision, and answers
/// {"changed": [every resolved id]}.
template <typename Change>
Value each_note(Session& session, const Ids& ids, Change change) {
    for (std::uint64_t id : ids) {
        if (auto* note = session.document.find_note_mut(id)) {
            change(*note);
            ++note->revision;
        }
    }
    return util::changed(ids);
}

}  // namespace zandrel_vocrest_commands::cmd_note::frame

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_note::Select> {
    using T = zandrel_vocrest_commands::cmd_note::Select;
    static constexpr std::string_view name = "Select";
    static constexpr std::string_view description = "Selector argument shared by most commands.";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(
            zandrel_vocrest_commands::selector::select_field(&T::select));
};
