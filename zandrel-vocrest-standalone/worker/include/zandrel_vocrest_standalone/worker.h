// The standalone's one background thread: keeps the transfer recorder stocked, writes every
// finished take as a WAV file and imports it at its position, copies the transport into the
// player, renders the monitor window, and renders the whole document into a new play buffer
// (with its metronome clicks) whenever the revision or the output stream's rate changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "zandrel_vocrest_engine/recorder.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_standalone/player.h"

namespace zandrel_vocrest_standalone::worker {

/// The thread's name as the system shows it (its first 15 bytes on Linux).
inline constexpr std::string_view thread_name = "zandrel-vocrest-standalone-worker";
/// The pause after each pass.
inline constexpr std::chrono::milliseconds interval{5};

/// The worker's own state between passes.
struct Worker {
    std::filesystem::path recordings;
    player::PlayerHandle player;
    zandrel_vocrest_engine::transfer::RecorderWorker recorder;
    std::uint64_t rendered_revision = 0;   // of the last published play buffer
    std::uint32_t rendered_rate = 0;       // the output rate it was converted for (0: none)
};

/// The recordings folder: `user_paths::recordings_folder()`.
std::filesystem::path recordings_folder();

/// Starts the detached thread; it passes until the player's `quit` is set. False when the
/// system refuses the thread.
bool spawn(Worker worker);

/// One pass (without the pause).
void step(Worker& worker);

/// The play buffer of the document as it is now: copied under the session lock, rendered and
/// scaled by the master level outside it, converted to `output_rate` when that is not 0 and
/// differs from the document's rate.
player::PlayBuffer render_play_buffer(player::PlayerShared& player, std::uint64_t revision, std::uint32_t output_rate);

/// Writes a finished take as "recording-{milliseconds}-{n}.wav" in `folder` (a name no other
/// file has: claimed with O_EXCL) at `rate` and imports it at the take's start. The file path,
/// or the error text of the step that failed.
zandrel_vocrest_math::Result<std::filesystem::path> write_recording(player::PlayerShared& player,
                                                                    const zandrel_vocrest_engine::transfer::TakeBuffer& take,
                                                                    const std::filesystem::path& folder, std::uint32_t rate);

}  // namespace zandrel_vocrest_standalone::worker
