// track.split_by_selection: the clips of the selected notes' sources moved to a new track.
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

// Selection picks notes, but whole clips move: one selected note takes along the clips of its
// source from every track.
CmdResult<Value> split_by_selection(Session& session, NoArgs) {
    auto& document = session.document;
    // A set, so several selected notes of one source count once.
    std::set<std::uint32_t> sources;
    for (std::uint64_t id : document.selection)
        if (auto found = document.find_note(id)) sources.insert(found->source);
    // Ids that find no note were passed over above, so a selection of only such ids also ends
    // here. The check comes before the track id is taken, so a refusal uses up no id.
    if (sources.empty()) return failed("nothing selected");

    Track track;
    track.id = document.take_track_id();
    track.name = "Track " + std::to_string(track.id);
    // The new track joins the list after this loop, so the loop does not visit it and take its
    // clips out again.
    for (std::size_t i = 0; i < document.tracks.size(); ++i) {
        bool moves = false;
        for (const Clip& clip : document.tracks[i].clips)
            if (sources.contains(clip.source)) {
                track.clips.push_back(clip);
                moves = true;
            }
        // Erased once the scan of this track is over, since erasing during it would break the
        // iteration. Tracks that lose nothing are not opened with `mut`. A track that loses its
        // last clip stays in the list.
        if (moves) std::erase_if(document.tracks.mut(i).clips, [&](const Clip& clip) { return sources.contains(clip.source); });
    }
    document.tracks.push_back(std::move(track));
    return track_id(document.tracks.back().id);
}

}  // namespace

CommandSpec row_split_by_selection() {
    return command<NoArgs>({.name = "track.split_by_selection",
                            .doc = "Split Track by Selection: move the clips of the selected notes' sources to a new "
                                   "track.",
                            .body = split_by_selection, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_track
