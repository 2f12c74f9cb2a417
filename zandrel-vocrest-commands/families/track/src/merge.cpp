// track.merge: every clip of the listed tracks moved onto the first.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/tracks.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_track {

namespace {

/// Arguments of `track.merge`: the first id receives the clips of the others.
struct Merge {
    std::vector<std::uint32_t> tracks;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_track

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_track::Merge> {
    using T = zandrel_vocrest_commands::cmd_track::Merge;
    static constexpr std::string_view name = "Merge";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("tracks", &T::tracks).required());
};

namespace zandrel_vocrest_commands::cmd_track {

namespace json = zandrel_vocrest_json;
namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Clip;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Track;

namespace {

CmdResult<Value> merge(Session& session, Merge args) {
    if (args.tracks.empty()) return invalid_args("give tracks");
    auto& document = session.document;
    const std::uint32_t target = args.tracks.front();
    const std::set<std::uint32_t> merged(args.tracks.begin() + 1, args.tracks.end());
    std::vector<Clip> gathered;
    for (const Track& track : document.tracks) {
        if (!merged.contains(track.id)) continue;
        gathered.insert(gathered.end(), track.clips.begin(), track.clips.end());
    }
    document.tracks.erase_if([&](const Track& track) { return merged.contains(track.id); });
    // A target listed among the merged tracks has just gone; the registry puts the document back.
    auto receiver = find_track(document, target);
    if (!receiver) return cmd_fail(std::move(receiver).error());
    auto& clips = (*receiver)->clips;
    clips.insert(clips.end(), gathered.begin(), gathered.end());
    return track_id(target);
}

}  // namespace

CommandSpec row_merge() {
    return command<Merge>({.name = "track.merge",
                           .doc = "Merge Tracks: move every clip of the listed tracks onto the first.",
                           .body = merge, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_track
