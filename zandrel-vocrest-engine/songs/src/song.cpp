/*
 * Keeps one process-wide record of chords, keys, members and a generation count, and reconciles an
 * instance with it under the record's lock. Two tests in sync decide the direction: a document
 * that differs from the instance's last exchanged copies is published, otherwise a lower
 * generation makes it adopt the record's spans.
 */
#include "zandrel_vocrest_engine/song.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace zandrel_vocrest_engine::song {

namespace {

struct Song {
    std::vector<zandrel_vocrest_model::ChordSpan> chords;
    std::vector<zandrel_vocrest_model::KeySpan> keys;
    std::vector<SongTrack> members;
    std::uint64_t generation = 0;
    bool restored = false;   // the last publication came from a host's restore
};

// Never destroyed: instances may leave while the process runs its static destructors.
Guarded<Song>& registry() {
    static auto* song = new Guarded<Song>();
    return *song;
}

}  // namespace

bool sync(Shared& shared) {
    auto song = registry().lock();
    auto session = shared.session.lock();
    auto state = shared.song_sync.lock();
    std::string name = *shared.host_track_name.lock();

    auto& document = session->document;
    if (name.empty() && !document.tracks.empty()) name = document.tracks.front().name;
    const auto member = std::find_if(song->members.begin(), song->members.end(),
                                     [&](const SongTrack& track) { return track.instance == &shared; });
    if (member != song->members.end()) member->name = std::move(name);
    else song->members.push_back(SongTrack{std::move(name), &shared});

    // Read and cleared in one step, so the mark covers a single exchange even if that exchange
    // returns early.
    const bool restored = std::exchange(state->restored, false);
    // For example, A publishes generation 1; B, unchanged at 0, adopts it and stores 1, and its
    // next call stops at 1 >= 1.
    if (document.chords == state->chords && document.keys == state->keys) {
        if (state->generation >= song->generation) return false;
        document.chords = song->chords;
        document.keys = song->keys;
        state->chords = song->chords;
        state->keys = song->keys;
        state->generation = song->generation;
        shared.raise_revision();
        return !restored && !song->restored;
    }
    song->generation += 1;
    song->chords = document.chords;
    song->keys = document.keys;
    song->restored = restored;
    // Without these copies the next call would find the same difference and publish again.
    state->chords = document.chords;
    state->keys = document.keys;
    state->generation = song->generation;
    return false;
}

void leave(const Shared& shared) {
    auto song = registry().lock();
    // An entry is a bare address that does not keep the instance alive, so leaving has to come
    // before its destruction.
    std::erase_if(song->members, [&](const SongTrack& track) { return track.instance == &shared; });
}

std::vector<SongTrack> tracks() { return registry().lock()->members; }

}  // namespace zandrel_vocrest_engine::song
