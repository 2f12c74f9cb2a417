// track.new: an empty track after the others.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "common/tracks.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_track {

namespace {

/// Arguments of `track.new`.
struct New {
    // Optional so that an absent name, which gets a generated one, differs from an empty string,
    // which is kept as the name.
    std::optional<std::string> name;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_track

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_track::New> {
    using T = zandrel_vocrest_commands::cmd_track::New;
    static constexpr std::string_view name = "New";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // Not required, so the command also runs without arguments.
    static constexpr auto fields = field_list(field("name", &T::name));
};

namespace zandrel_vocrest_commands::cmd_track {

namespace json = zandrel_vocrest_json;
namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Clip;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Track;

namespace {

// The track has no clips, and apart from its id and name it keeps the defaults of `Track`.
CmdResult<Value> new_track(Session& session, New args) {
    auto& document = session.document;
    Track track;
    track.id = document.take_track_id();
    // The id has to be taken first because the generated name is built from it: id 3 gives "Track
    // 3", even when only two tracks are in the list.
    track.name = args.name ? std::move(*args.name) : "Track " + std::to_string(track.id);
    document.tracks.push_back(std::move(track));
    // `track` has been moved from, so the id is read back from the stored element.
    return track_id(document.tracks.back().id);
}

}  // namespace

CommandSpec row_new() {
    return command<New>({.name = "track.new",
                         .doc = "New Track.",
                         .body = new_track, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_track
