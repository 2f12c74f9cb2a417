/*
 * Finds tracks by id for the track commands, turning a miss into an invalid-arguments error, and
 * builds their common answer.
 */
#include "common/tracks.h"

namespace zandrel_vocrest_commands::cmd_track {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Track;

CmdResult<Track*> find_track(Document& document, std::uint32_t id) {
    if (Track* track = document.track_mut(id)) return track;
    return invalid_args("no track " + std::to_string(id));
}

// The lookups whose failure text carries no id.
CmdResult<std::size_t> track_position(const Document& document, std::uint32_t id) {
    // Gives the place in the list, not the id, so it holds only until tracks are added, removed or
    // reordered.
    for (std::size_t i = 0; i < document.tracks.size(); ++i)
        if (document.tracks[i].id == id) return i;
    return invalid_args("no track");
}

Value track_id(std::uint32_t id) { return Value::object({{"track", id}}); }

}  // namespace zandrel_vocrest_commands::cmd_track
