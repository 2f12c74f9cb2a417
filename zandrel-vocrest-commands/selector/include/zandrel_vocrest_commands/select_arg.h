// The `select` argument of the commands that act on notes: one field of their argument
// records, described once, so every command reads and documents it the same way.
#pragma once

#include <optional>
#include <string>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_commands::selector {

/// A selector text (selector.h); absent, the command takes its own default: the current
/// selection for edits (`resolve_or_selected`), the selection or else every note for the
/// read-outs and the macros (`resolve_or_all`).
using SelectText = std::optional<std::string>;

/// The record field `select` of an argument struct: `select_field(&T::select)`.
template <typename Owner>
constexpr auto select_field(SelectText Owner::*member) {
    return zandrel_vocrest_json::field("select", member);
}

}  // namespace zandrel_vocrest_commands::selector
