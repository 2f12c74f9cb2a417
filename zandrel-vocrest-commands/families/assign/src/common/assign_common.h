// What several assignment commands share: the source argument, the note a command names, and
// the answer for one changed note.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_assign {

/// `assign.copy_song_to_assignment` and `assign.copy_assignment_to_song`.
struct SourceArg {
    std::optional<std::uint32_t> source;
};

/// One named note for change, or the invalid-arguments error "no note".
CmdResult<zandrel_vocrest_model::Note*> named_note(Session& session, std::uint64_t id);
/// {"changed": [id]}
Value changed_one(std::uint64_t id);

}  // namespace zandrel_vocrest_commands::cmd_assign

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_assign::SourceArg> {
    using T = zandrel_vocrest_commands::cmd_assign::SourceArg;
    static constexpr std::string_view name = "SourceArg";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("source", &T::source));
};
