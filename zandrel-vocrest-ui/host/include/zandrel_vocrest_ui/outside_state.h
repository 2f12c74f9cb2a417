// What the editor shows that can change outside its frames, as a front end reads it while its
// window rests: a resting window draws a frame only when this differs from what it saw last.
#pragma once

#include <cstdint>
#include <mutex>

#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_json/value.h"

namespace zandrel_vocrest_ui {

struct OutsideState {
    std::uint64_t revision = 0;      // the document revision
    std::size_t commands = 0;        // commands run on the session so far, by any front end
    std::int64_t position = 0;       // the playhead
    bool playing = false;
    bool recording = false;
    bool peaks = false;              // output peaks wait to be shown
    std::uint64_t tempo_bits = 0;    // the host's tempo, its bits (NaN equals itself)
    zandrel_vocrest_json::Value audio_status;
    friend bool operator==(const OutsideState&, const OutsideState&) = default;

    /// The session's command count when `mutex` is free, else `last`: a resting window never
    /// waits for a command running elsewhere, and finds it at its next look.
    template <typename Mutex>
    static std::size_t commands_when_free(Mutex& mutex, const zandrel_vocrest_commands::Session& session,
                                          std::size_t last) {
        std::unique_lock lock(mutex, std::try_to_lock);
        return lock.owns_lock() ? session.command_log.size() : last;
    }
    /// True when `now` differs from `seen`, which then becomes `now`.
    static bool changed(OutsideState& seen, OutsideState now) {
        if (now == seen) return false;
        seen = std::move(now);
        return true;
    }
};

}  // namespace zandrel_vocrest_ui
