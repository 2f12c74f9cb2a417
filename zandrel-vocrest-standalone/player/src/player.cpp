/*
 * Builds the shared player around a session and guards its audio status: readers get a copy and
 * writers replace the whole value, both under the status mutex.
 */
#include "zandrel_vocrest_standalone/player.h"

namespace zandrel_vocrest_standalone::player {

PlayerShared::PlayerShared(Session live) : session(std::move(live)) {
    // Reads the member, because `live` has already been moved from.
    sample_rate.store(session.document.sample_rate, std::memory_order_relaxed);
}

Value PlayerShared::audio_status_copy() {
    std::lock_guard lock(audio_status_mutex);
    return audio_status;
}

void PlayerShared::set_audio_status(Value status) {
    std::lock_guard lock(audio_status_mutex);
    audio_status = std::move(status);
}

PlayerHandle make_player(Session live) { return std::make_shared<PlayerShared>(std::move(live)); }

}  // namespace zandrel_vocrest_standalone::player
