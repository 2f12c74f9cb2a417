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
/// revision). True when it adopted. Locks the song, the session, the song state and the track
/// name in this order.
bool sync(Shared& shared);

/// Removes every entry of the instance.
void leave(const Shared& shared);

/// A copy of the entries, in registration order.
std::vector<SongTrack> tracks();

}  // namespace zandrel_vocrest_engine::song
