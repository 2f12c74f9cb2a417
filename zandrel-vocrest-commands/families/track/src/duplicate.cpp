// track.duplicate: a track with copies of its clips' sources under fresh ids.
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

CmdResult<Value> duplicate(Session& session, TrackArg args) {
    auto& document = session.document;
    auto position = track_position(document, args.track);
    if (!position) return cmd_fail(std::move(position).error());
    Track copy = document.tracks[*position];
    copy.id = document.take_track_id();
    copy.name += " copy";
    // One source copy per clip, numbered in clip order, its notes and then its potential notes
    // numbered from the document's counter, so no note id repeats in the document. The
    // decoded audio is shared, not loaded again.
    for (Clip& clip : copy.clips) {
        const auto* original = document.source(clip.source);
        if (original == nullptr) continue;
        zandrel_vocrest_model::Source source = *original;
        source.id = document.take_source_id();
        for (auto& note : source.notes.edit()) note.id = document.take_note_id();
        for (auto& note : source.potential_notes.edit()) note.id = document.take_note_id();
        if (auto audio = session.audio_of(clip.source)) session.audio[source.id] = std::move(audio);
        clip.source = source.id;
        document.sources.push_back(std::move(source));
    }
    document.tracks.push_back(std::move(copy));
    return track_id(document.tracks.back().id);
}

}  // namespace

CommandSpec row_duplicate() {
    return command<TrackArg>({.name = "track.duplicate",
                              .doc = "Duplicate Track (the clips and their sources are copied, with fresh note ids).",
                              .body = duplicate, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_track
