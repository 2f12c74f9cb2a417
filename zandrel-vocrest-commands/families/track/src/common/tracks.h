// What several track commands share: the track argument, the lookups of a track with their
// error texts and the {"track": id} answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_track {

/// Arguments of the commands on one track.
struct TrackArg {
    std::uint32_t track = 0;
};

/// The track with that id for change; "no track {id}" otherwise.
CmdResult<zandrel_vocrest_model::Track*> find_track(zandrel_vocrest_model::Document& document, std::uint32_t id);
/// The index of the track with that id; "no track" (the lookups whose failure text carries no
/// id) otherwise.
CmdResult<std::size_t> track_position(const zandrel_vocrest_model::Document& document, std::uint32_t id);
/// {"track": id}
Value track_id(std::uint32_t id);

}  // namespace zandrel_vocrest_commands::cmd_track

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_track::TrackArg> {
    using T = zandrel_vocrest_commands::cmd_track::TrackArg;
    static constexpr std::string_view name = "TrackArg";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("track", &T::track).required());
};
