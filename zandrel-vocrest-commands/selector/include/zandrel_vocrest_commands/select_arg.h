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
template <typename Owner, typename M>
constexpr auto select_field(M Owner::*member) {
    return zandrel_vocrest_json::field("select", member)
        .describe("Which notes: clauses joined by \" and \" (a note must pass each), each one of \"selected\", "
                  "\"all\", \"muted\", \"edited\", \"ids:3,7\" (note ids), \"index:0,2\" (positions in time "
                  "order), \"source:ID\", \"track:ID\", \"pitch:A4\" (notes sounding at that semitone), "
                  "\"range:START-END\" (samples, or seconds with an s: \"range:1.5s-3s\"). Absent: the "
                  "command's default, the selection for edits and the selection or else every note for read-outs "
                  "and macros.");
}

}  // namespace zandrel_vocrest_commands::selector
