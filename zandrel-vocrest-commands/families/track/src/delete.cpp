// track.delete: a track and its clips; their sources stay in the document until saved.
#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "common/tracks.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_track {

namespace json = zandrel_vocrest_json;
namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Clip;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Track;

namespace {

// File-local: a second `remove` with this signature visible in `cmd_track` would make the name in
// `row_delete` ambiguous.
CmdResult<Value> remove(Session& session, TrackArg args) {
    auto& tracks = session.document.tracks;
    // The count of erased tracks doubles as the existence check: 0 means no track had the id and
    // the list is unchanged. Only the track list is touched, so sources stay.
    if (tracks.erase_if([&](const Track& track) { return track.id == args.track; }) == 0)
        return invalid_args("no track " + std::to_string(args.track));
    return Value::object({{"deleted", args.track}});
}

}  // namespace

// Designated initialisers must follow the order in which the members are declared.
CommandSpec row_delete() {
    return command<TrackArg>({.name = "track.delete",
                              .doc = "Delete Track (its sources stay in the document until saved).",
                              .body = remove, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_track
