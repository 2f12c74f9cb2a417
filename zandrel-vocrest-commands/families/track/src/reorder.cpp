// track.reorder: a track moved to an index of the track list.
#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "common/tracks.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_track {

namespace {

/// Arguments of `track.reorder`.
struct Reorder {
    // An id, not a position; the body turns it into a position.
    std::uint32_t track = 0;
    // The position wanted in the finished list, counted from zero. Unsigned and 64 bits wide, so
    // the body has only the upper end to limit.
    std::uint64_t index = 0;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_track

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_track::Reorder> {
    using T = zandrel_vocrest_commands::cmd_track::Reorder;
    static constexpr std::string_view name = "Reorder";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("track", &T::track).required(), field("index", &T::index).required());
};

namespace zandrel_vocrest_commands::cmd_track {

namespace json = zandrel_vocrest_json;
namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Clip;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Track;

namespace {

// Takes the track out, puts it back at the limited index and answers with the ids in their new
// order, so a caller need not list the tracks again.
CmdResult<Value> reorder(Session& session, Reorder args) {
    auto& tracks = session.document.tracks;
    auto position = track_position(session.document, args.track);
    if (!position) return cmd_fail(std::move(position).error());
    // Copied before the erase, which drops the element it is read from.
    Track moved = tracks[*position];
    tracks.erase(*position);
    // Limited against the list without the moved track, so the largest index means the end. In
    // [1,2,3], moving 1 to index 1 leaves [2,3] and gives [2,1,3]; index 1000 becomes 2 and gives
    // [2,3,1]. The minimum is taken in 64 bits, before the cast could cut a large index short.
    const std::size_t index = static_cast<std::size_t>(std::min<std::uint64_t>(args.index, tracks.size()));
    tracks.insert(index, std::move(moved));
    json::Array order;
    for (const Track& track : tracks) order.push_back(Value(track.id));
    return Value::object({{"order", Value(std::move(order))}});
}

}  // namespace

CommandSpec row_reorder() {
    return command<Reorder>({.name = "track.reorder",
                             .doc = "Move a track to an index in the track list.",
                             .body = reorder, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_track
