// track.edit: one track made editable and the others references.
#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_track {

namespace {

/// Arguments of `track.edit`.
struct EditTrack {
    // Zero stands only until the arguments are read, since the field is required below.
    std::uint32_t track = 0;
    // Absent means false, so a plain call turns the other tracks into references.
    bool add = false;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_track

// Specialised at global scope because a specialisation must sit in a namespace enclosing its
// template, which cmd_track does not; it comes before `command<EditTrack>` needs it.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_track::EditTrack> {
    using T = zandrel_vocrest_commands::cmd_track::EditTrack;
    static constexpr std::string_view name = "EditTrack";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("track", &T::track).required(), field("add", &T::add).describe("Keep the other tracks as they are."));
};

namespace zandrel_vocrest_commands::cmd_track {

namespace json = zandrel_vocrest_json;
namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Clip;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Track;

namespace {

// Looks the id up before the loop, so an unknown track fails with no role changed. The result
// lists the editable tracks in list order, including those that were editable already.
CmdResult<Value> edit(Session& session, EditTrack args) {
    auto& tracks = session.document.tracks;
    if (session.document.track(args.track) == nullptr) return invalid_args("no track " + std::to_string(args.track));
    // Only the tracks whose role changes are written (each write unshares its block).
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // With tracks 1, 2, 3 and only 2 editable, editing 3 with `add` gives false, true, true,
        // so track 3 alone is written. Without `add` it gives false, false, true, and both 2 and 3
        // are written.
        const bool editable = tracks[i].id == args.track || (args.add && tracks[i].editable);
        if (tracks[i].editable != editable) tracks.mut(i).editable = editable;
    }
    // Collected in a second pass, after the roles have settled.
    zandrel_vocrest_json::Array editable;
    for (const auto& track : tracks)
        if (track.editable) editable.push_back(Value(track.id));
    return Value::object({{"editable", Value(std::move(editable))}});
}

}  // namespace

CommandSpec row_edit() {
    return command<EditTrack>({.name = "track.edit",
                               .doc = "Edit this track (the Edit button, or a double click on a grey reference blob): "
                                      "the track becomes editable and every other track becomes a reference. With "
                                      "`add` the other tracks keep their role (Cmd+click on Edit).",
                               .body = edit, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_track
