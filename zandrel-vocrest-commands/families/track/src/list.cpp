// track.list: the tracks with their clips.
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

// Reads the tracks through const references and writes them in list order; a document without
// tracks gives an empty array, not an error.
CmdResult<Value> list(Session& session, NoArgs) {
    json::Array tracks;
    for (const Track& track : session.document.tracks) tracks.push_back(json::to_value(track));
    return Value(std::move(tracks));
}

}  // namespace

// No undo mode is given, unlike the commands here that change the document; a call leaves the undo
// stack as it was.
CommandSpec row_list() {
    return command<NoArgs>({.name = "track.list",
                            .doc = "List tracks with their clips.",
                            .body = list});
}

}  // namespace zandrel_vocrest_commands::cmd_track
