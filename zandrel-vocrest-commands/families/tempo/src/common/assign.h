// The steps the file tempo commands share: the project map copied into a file tempo and back.
#pragma once

#include <cstdint>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_tempo {

/// The record of the commands that name one source.
struct SourceArg {
    std::uint32_t source = 0;
};

/// The project map, moved to the source's samples, becomes its confirmed file tempo map.
CmdResult<void> copy_song_to_file(Session& session, std::uint32_t source);

/// The source's file tempo map, moved to the timeline, becomes the project map.
CmdResult<void> apply_file_to_project(Session& session, std::uint32_t source);

}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::SourceArg> {
    using T = zandrel_vocrest_commands::cmd_tempo::SourceArg;
    static constexpr std::string_view name = "SourceArg";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("source", &T::source).required());
};
