// track.split_by_source: one track per source of a track.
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

// A track with the mix settings and role of `model`, and no clips.
Track with_mix_of(const Track& model, std::uint32_t id, std::string name) {
    // Copies the whole track and then replaces what must differ, so a setting added to `Track`
    // later is carried over as well.
    Track track = model;
    track.id = id;
    track.name = std::move(name);
    track.clips.clear();
    return track;
}

// The first source met in clip order stays on the track, and each later one gets a new track at
// the end of the list. Clips a, b, a, c leave a, a behind and create tracks for b and c.
CmdResult<Value> split_by_source(Session& session, TrackArg args) {
    auto& document = session.document;
    auto position = track_position(document, args.track);
    if (!position) return cmd_fail(std::move(position).error());
    // A copy, because the loop below erases clips from the track while still reading this list.
    const std::vector<Clip> clips = document.tracks[*position].clips;
    // Distinct sources in order of first appearance; a set would lose that order, which decides
    // who stays.
    std::vector<std::uint32_t> sources;
    for (const Clip& clip : clips)
        if (std::find(sources.begin(), sources.end(), clip.source) == sources.end()) sources.push_back(clip.source);

    json::Array created;
    // Starts at 1 to leave the first source in place. With no clips or a single source the loop
    // does not run and `created` is empty.
    for (std::size_t s = 1; s < sources.size(); ++s) {
        const std::uint32_t source = sources[s];
        const auto* named = document.source(source);
        // A source id the document does not know still gets its track, with an empty name.
        // `*position` stays right throughout because new tracks are added behind it.
        Track track = with_mix_of(document.tracks[*position], document.take_track_id(), named ? named->name : "");
        for (const Clip& clip : clips)
            if (clip.source == source) track.clips.push_back(clip);
        std::erase_if(document.tracks.mut(*position).clips, [&](const Clip& clip) { return clip.source == source; });
        // Noted before the track is moved into the list.
        created.push_back(Value(track.id));
        document.tracks.push_back(std::move(track));
    }
    return Value::object({{"created", Value(std::move(created))}});
}

}  // namespace

CommandSpec row_split_by_source() {
    return command<TrackArg>({.name = "track.split_by_source",
                              .doc = "Split Track by Source Files: one track per source.",
                              .body = split_by_source, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_track
