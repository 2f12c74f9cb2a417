// The track commands: tracks made, named, removed, copied with their sources, merged, split,
// set, ordered and listed. Sources stay in the document; only a duplicate adds source copies.
#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "bodies.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_track {

namespace json = zandrel_vocrest_json;
namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Clip;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Track;

namespace {

// Gives a pointer the callers write through, or the "no track" error with the id. Look it up after
// adding or removing tracks, not before, since the list may move its elements.
CmdResult<Track*> find_track(Document& document, std::uint32_t id) {
    if (Track* track = document.track(id)) return track;
    return invalid_args("no track " + std::to_string(id));
}

// The lookups whose failure text carries no id.
CmdResult<std::size_t> track_position(const Document& document, std::uint32_t id) {
    // Gives an index rather than a pointer, which stays meaningful while `split_by_source` appends
    // tracks and is what `reorder` needs to erase.
    for (std::size_t i = 0; i < document.tracks.size(); ++i)
        if (document.tracks[i].id == id) return i;
    return invalid_args("no track");
}

// A track with the mix settings and role of `model`, and no clips.
Track with_mix_of(const Track& model, std::uint32_t id, std::string name) {
    // Starts from a full copy so the mix and role come along, then replaces the id, the name and
    // the clips.
    Track track = model;
    track.id = id;
    track.name = std::move(name);
    track.clips.clear();
    return track;
}

// The common answer of the commands that make or change one track; id 3 gives {"track":3}.
Value track_id(std::uint32_t id) { return Value::object({{"track", id}}); }

}  // namespace

// Appends the track at the end of the list and answers with its id.
CmdResult<Value> new_track(Session& session, New args) {
    auto& document = session.document;
    Track track;
    track.id = document.take_track_id();
    // Named from the id, not the number of tracks: if track 2 of two was deleted, the next is
    // "Track 3". A given empty name is kept.
    track.name = args.name ? std::move(*args.name) : "Track " + std::to_string(track.id);
    document.tracks.push_back(std::move(track));
    return track_id(document.tracks.back().id);
}

CmdResult<Value> rename(Session& session, Rename args) {
    auto track = find_track(session.document, args.track);
    if (!track) return cmd_fail(std::move(track).error());
    (*track)->name = args.name;
    // The argument is moved from here because the track already holds its own copy.
    return Value::object({{"name", std::move(args.name)}, {"track", args.track}});
}

// Finds and removes in one pass: a count of zero erased tracks is how an unknown id shows. The
// sources its clips used are not touched.
CmdResult<Value> remove(Session& session, TrackArg args) {
    auto& tracks = session.document.tracks;
    if (std::erase_if(tracks, [&](const Track& track) { return track.id == args.track; }) == 0)
        return invalid_args("no track " + std::to_string(args.track));
    return Value::object({{"deleted", args.track}});
}

// Copies the track, then gives its clips their own sources so that editing the copy leaves the
// original's notes alone. Ids are taken in a fixed order: the track, then for each clip its
// source, its notes and its potential notes.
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
        // Points into `document.sources`, which grows at the end of each round, so it is looked up
        // anew for each clip and not used after the push.
        const auto* original = document.source(clip.source);
        // The copied clip then keeps the unknown source id, and no source or note id is used up
        // for it.
        if (original == nullptr) continue;
        zandrel_vocrest_model::Source source = *original;
        // Nothing is remembered between rounds, so two clips of one source end up with two
        // separate source copies.
        source.id = document.take_source_id();
        // With the counter at 100, four notes take 100 to 103 and two potential notes take 104 and
        // 105; the next clip's notes start at 106.
        for (auto& note : source.notes.edit()) note.id = document.take_note_id();
        for (auto& note : source.potential_notes.edit()) note.id = document.take_note_id();
        // Has to run while `clip.source` still holds the old id, since the audio is looked up
        // under it. A source without audio gets no entry.
        if (auto audio = session.audio_of(clip.source)) session.audio[source.id] = std::move(audio);
        // Set before the source is moved into the document.
        clip.source = source.id;
        document.sources.push_back(std::move(source));
    }
    document.tracks.push_back(std::move(copy));
    return track_id(document.tracks.back().id);
}

// Gathers the clips of the merged tracks, removes those tracks and then appends the clips to the
// target, whose own clips stay in front.
CmdResult<Value> merge(Session& session, Merge args) {
    if (args.tracks.empty()) return invalid_args("give tracks");
    auto& document = session.document;
    const std::uint32_t target = args.tracks.front();
    // The check for an empty list above makes `begin() + 1` valid. As a set it drops repeats, so
    // [2,7,4,7] takes the clips of 7 once.
    const std::set<std::uint32_t> merged(args.tracks.begin() + 1, args.tracks.end());
    std::vector<Clip> gathered;
    // Walks the document's list, not the arguments, so clips arrive in track order: with tracks 4,
    // 2, 7 in the list, merging [2,7,4] puts the clips of 4 before those of 7.
    for (Track& track : document.tracks) {
        if (!merged.contains(track.id)) continue;
        gathered.insert(gathered.end(), track.clips.begin(), track.clips.end());
        track.clips.clear();
    }
    // Ids that match no track are passed over without an error; only the target has to exist.
    std::erase_if(document.tracks, [&](const Track& track) { return merged.contains(track.id); });
    // A target listed among the merged tracks has just gone; the registry puts the document back.
    auto receiver = find_track(document, target);
    if (!receiver) return cmd_fail(std::move(receiver).error());
    // The target is looked up after the erase because removing tracks before it shifts its place
    // in the list.
    auto& clips = (*receiver)->clips;
    clips.insert(clips.end(), gathered.begin(), gathered.end());
    return track_id(target);
}

// Splits by source in order of first appearance. The new tracks take the mix and role of the split
// one and the names of their sources.
CmdResult<Value> split_by_source(Session& session, TrackArg args) {
    auto& document = session.document;
    auto position = track_position(document, args.track);
    if (!position) return cmd_fail(std::move(position).error());
    // Copied because the track's own clips shrink in the loop while this list is still read.
    const std::vector<Clip> clips = document.tracks[*position].clips;
    std::vector<std::uint32_t> sources;
    for (const Clip& clip : clips)
        if (std::find(sources.begin(), sources.end(), clip.source) == sources.end()) sources.push_back(clip.source);

    json::Array created;
    // Index 0 is the source that stays. Clips a, b, a, c give sources a, b, c, so two tracks are
    // created and a, a remain.
    for (std::size_t s = 1; s < sources.size(); ++s) {
        const std::uint32_t source = sources[s];
        const auto* named = document.source(source);
        Track track = with_mix_of(document.tracks[*position], document.take_track_id(), named ? named->name : "");
        for (const Clip& clip : clips)
            if (clip.source == source) track.clips.push_back(clip);
        std::erase_if(document.tracks[*position].clips, [&](const Clip& clip) { return clip.source == source; });
        // The id is read before the move on the next line.
        created.push_back(Value(track.id));
        document.tracks.push_back(std::move(track));
    }
    return Value::object({{"created", Value(std::move(created))}});
}

// Works in two steps: the selected note ids become a set of source ids, then the clips of those
// sources leave their tracks for a new one, in track and clip order.
CmdResult<Value> split_by_selection(Session& session, NoArgs) {
    auto& document = session.document;
    std::set<std::uint32_t> sources;
    for (std::uint64_t id : document.selection)
        if (auto found = document.find_note(id)) sources.insert(found->source);
    // Refused before a track id is taken, so the counter does not advance.
    if (sources.empty()) return failed("nothing selected");

    Track track;
    track.id = document.take_track_id();
    track.name = "Track " + std::to_string(track.id);
    // `track` is not in the list yet, so its clips are neither scanned nor erased here.
    for (Track& other : document.tracks) {
        for (const Clip& clip : other.clips)
            if (sources.contains(clip.source)) track.clips.push_back(clip);
        // Copying comes first and erasing second, so no clip is lost. An emptied track is kept.
        std::erase_if(other.clips, [&](const Clip& clip) { return sources.contains(clip.source); });
    }
    document.tracks.push_back(std::move(track));
    return track_id(document.tracks.back().id);
}

// Absent settings are skipped, and a given zero or false is still written.
CmdResult<Value> set(Session& session, SetTrack args) {
    auto found = find_track(session.document, args.track);
    if (!found) return cmd_fail(std::move(found).error());
    Track& track = **found;
    // Held to the range rather than refused here: 30 is stored as 24.
    if (args.gain_db) track.gain_db = numeric::clamp(*args.gain_db, -96.0f, 24.0f);
    if (args.pan) track.pan = numeric::clamp(*args.pan, -1.0f, 1.0f);
    if (args.muted) track.muted = *args.muted;
    if (args.solo) track.solo = *args.solo;
    if (args.editable) track.editable = *args.editable;
    if (args.editing_mix_db) track.editing_mix_db = *args.editing_mix_db;
    if (args.formant_cents) track.formant_cents = numeric::clamp(*args.formant_cents, -2400.0f, 2400.0f);
    return track_id(args.track);
}

// Removes the track and inserts it again, so the index refers to the list without it.
CmdResult<Value> reorder(Session& session, Reorder args) {
    auto& tracks = session.document.tracks;
    auto position = track_position(session.document, args.track);
    if (!position) return cmd_fail(std::move(position).error());
    // Moved out, which leaves a hollow element that the next line erases.
    Track moved = std::move(tracks[*position]);
    tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(*position));
    // An index past the end means last place. Taking the minimum before the cast keeps a large
    // 64-bit index from being cut short.
    const std::size_t index = static_cast<std::size_t>(std::min<std::uint64_t>(args.index, tracks.size()));
    tracks.insert(tracks.begin() + static_cast<std::ptrdiff_t>(index), std::move(moved));
    json::Array order;
    for (const Track& track : tracks) order.push_back(Value(track.id));
    return Value::object({{"order", Value(std::move(order))}});
}

// Writes the tracks in list order without changing the session.
CmdResult<Value> list(Session& session, NoArgs) {
    json::Array tracks;
    for (const Track& track : session.document.tracks) tracks.push_back(json::to_value(track));
    return Value(std::move(tracks));
}

}  // namespace zandrel_vocrest_commands::cmd_track

namespace zandrel_vocrest_commands::cmd_track_roles {

// Checks the id first, so a failing call changes no role.
CmdResult<Value> edit(Session& session, EditTrack args) {
    auto& tracks = session.document.tracks;
    if (session.document.track(args.track) == nullptr) return invalid_args("no track " + std::to_string(args.track));
    // With `add` the other tracks are not touched at all; without it they become references.
    for (auto& track : tracks) {
        if (track.id == args.track)
            track.editable = true;
        else if (!args.add)
            track.editable = false;
    }
    // Read back from the tracks, so with `add` it also names those that were editable before.
    zandrel_vocrest_json::Array editable;
    for (const auto& track : tracks)
        if (track.editable) editable.push_back(Value(track.id));
    return Value::object({{"editable", Value(std::move(editable))}});
}

}  // namespace zandrel_vocrest_commands::cmd_track_roles
