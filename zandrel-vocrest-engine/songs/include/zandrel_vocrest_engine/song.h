// The song registry: one per process, shared by every instance loaded from this library. The
// instances of one host song share one chord track and one key track through it (an edit in
// one is adopted by the others at their next worker step), and it lists them by track name.
#pragma once

#include <string>
#include <vector>

#include "zandrel_vocrest_engine/shared.h"

namespace zandrel_vocrest_engine::song {

/// One instance of the song: its name and the identity of its shared state (only compared).
struct SongTrack {
    std::string name;
    const void* instance = nullptr;
    friend bool operator==(const SongTrack&, const SongTrack&) = default;
};

/// Refreshes the instance's entry and exchanges chords and keys: publishes the document's when
/// they changed here since the last exchange, else adopts a newer publication (raising the
/// revision). After a restore (`SongSync::restored`, copies empty, generation 0) the restored
/// chords and keys are published when there are any, else the song's are adopted, so a
/// state without chords never empties the song's; the last restore with chords or keys wins.
/// True when it adopted an edit the host should hear of: neither this instance's restore nor
/// a publication made by a restore. Locks the song, the session, the song state and the track
/// name in this order.
bool sync(Shared& shared);

/// Removes every entry of the instance.
void leave(const Shared& shared);

/// A copy of the entries, in registration order.
std::vector<SongTrack> tracks();

}  // namespace zandrel_vocrest_engine::song
