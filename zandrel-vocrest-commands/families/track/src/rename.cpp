// track.rename: a track's name.
#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "common/tracks.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_track {

namespace {

/// Arguments of `track.rename`.
struct Rename {
    // Zero is a placeholder; the field is required, so a call has to name a track.
    std::uint32_t track = 0;
    // Required, but an empty string is still a name and is stored as one.
    std::string name;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_track

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_track::Rename> {
    using T = zandrel_vocrest_commands::cmd_track::Rename;
    static constexpr std::string_view name = "Rename";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("track", &T::track).required(), field("name", &T::name).required());
};

namespace zandrel_vocrest_commands::cmd_track {

namespace json = zandrel_vocrest_json;
namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Clip;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Track;

namespace {

// The name goes in exactly as given, with no trimming: " Lead " keeps both spaces. Nothing checks
// it against the other tracks, so two tracks may share a name.
CmdResult<Value> rename(Session& session, Rename args) {
    auto track = find_track(session.document, args.track);
    // Returns before any write, so an unknown id leaves the document as it was.
    if (!track) return cmd_fail(std::move(track).error());
    (*track)->name = args.name;
    // The name is moved out only here, after the track has taken its copy; moving it earlier would
    // store or report an emptied string.
    return Value::object({{"name", std::move(args.name)}, {"track", args.track}});
}

}  // namespace

CommandSpec row_rename() {
    return command<Rename>({.name = "track.rename",
                            .doc = "Rename a track.",
                            .body = rename, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_track
