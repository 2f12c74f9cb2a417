// The standalone's one background thread: keeps the transfer recorder stocked, writes every
// finished take as a WAV file and imports it at its position, copies the transport into the
// player, renders the monitor window, and keeps the play buffer rendered in windows around the
// playhead (and after the cycle start): a new revision or output rate renders the window under
// the playhead first, alone, so that an edit is heard at once, then the windows ahead of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "zandrel_vocrest_engine/engine_render.h"
#include "zandrel_vocrest_engine/recorder.h"
#include "zandrel_vocrest_math/resample.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_render/render.h"
#include "zandrel_vocrest_standalone/player.h"

namespace zandrel_vocrest_standalone::worker {

/// The thread's name as the system shows it (its first 15 bytes on Linux).
inline constexpr std::string_view thread_name = "zandrel-vocrest-standalone-worker";
/// The pause after each pass.
inline constexpr std::chrono::milliseconds interval{5};

/// How the play buffer is cut into windows: windows of `window_out` buffer frames, each made of
/// `window_in` project samples (the same time: whole cycles of the conversion's phases, so that
/// a window converted alone equals that stretch of the whole render converted), rendered with
/// `pad_in` project samples more on each side for the conversion's kernel.
struct PlayGrid {
    std::uint32_t project_rate = 0;
    std::uint32_t rate = 0;            // of the buffer: the output rate, or the project's
    std::int64_t window_out = 1;
    std::int64_t window_in = 1;
    std::int64_t pad_in = 0;
    std::int64_t length = 0;           // buffer frames of the whole render
    std::int64_t windows() const { return length <= 0 ? 0 : (length + window_out - 1) / window_out; }
};

/// Seconds of one play window.
inline constexpr double play_window_seconds = 0.5;
/// Seconds rendered ahead of the playhead, kept behind it, and after the cycle start.
inline constexpr double play_ahead_seconds = 12.0;
inline constexpr double play_behind_seconds = 0.5;
inline constexpr double play_cycle_seconds = 4.0;
/// Most windows one pass renders while the one under the playhead is in place.
inline constexpr std::int64_t play_batch_windows = 4;
/// The least time the first render after an edit is taken to last: the playhead moves on by
/// this much at least before its windows are out.
inline constexpr double play_urgent_least_seconds = 0.1;

/// The grid of a document of `length` samples at `project_rate` played at `output_rate` (0 or
/// equal: no conversion), whose `conversion` (for those rates) sets the pad. Not `windowed` (a
/// render that cannot be cut: the sound editor's shaping measures a whole source), the whole
/// render is one window.
PlayGrid play_grid(std::uint32_t project_rate, std::uint32_t output_rate, std::int64_t length, bool windowed,
                   const zandrel_vocrest_math::resample::Resampler* conversion);

/// Checkpoints of the streamed regions of the play render, with the inputs they were kept for.
/// They are carried across an edit of notes alone: with the same settings and audio, and a
/// document equal but for its sources' notes, the selection and the next note id (which no
/// render reads), each region's store lets go of the checkpoints the edit reaches and keeps
/// the rest. Any other change (an analysis, a source's settings, a track, the audio, a
/// setting) drops them all.
struct PlayCheckpoints {
    std::optional<zandrel_vocrest_engine::RenderInputs> inputs;
    zandrel_vocrest_render::DocumentCheckpoints store;

    /// Before a render of `next`: drops the store's checkpoints unless they may be carried to
    /// `next` (what planning found in each source's audio stays: it checks itself), and records
    /// `next` when it differs from what was recorded.
    void keep_for(const zandrel_vocrest_engine::RenderInputs& next);
};

/// The worker's own state between passes.
struct Worker {
    std::filesystem::path recordings;
    player::PlayerHandle player;
    zandrel_vocrest_engine::transfer::RecorderWorker recorder;
    std::uint64_t rendered_revision = 0;   // of the last published play buffer
    std::uint32_t rendered_rate = 0;       // the output rate it was converted for (0: none)
    PlayGrid grid;                         // of the published play buffer
    player::PlayBuffer published;          // what was published last (its windows shared)
    std::shared_ptr<const zandrel_vocrest_math::resample::Resampler> resampler;   // for the grid's rates
    bool was_playing = false;              // at the last pass: the callback's timing is said at a stop
    double urgent_seconds = 0.0;           // how long the last render of a new revision's window under the playhead took
    PlayCheckpoints checkpoints;           // used by one render at a time: the worker's own
};

/// The recordings folder: `user_paths::recordings_folder()`.
std::filesystem::path recordings_folder();

/// Starts the detached thread; it passes until the player's `quit` is set. False when the
/// system refuses the thread.
bool spawn(Worker worker);

/// One pass (without the pause).
void step(Worker& worker);

/// Windows [first, last) of `grid` of the document in `inputs` (at `revision`), rendered,
/// converted to the grid's rate (with `resampler`, for the grid's rates, when they differ) and
/// scaled by the master level `master_db`. A window whose right channel equals its left (a mono
/// take in the middle) keeps only the left one. With `checkpoints` a long region goes on from
/// a checkpoint kept by an earlier render that the inputs' differences do not reach (the
/// samples are the same).
std::vector<player::SharedWindow> render_play_windows(const zandrel_vocrest_engine::RenderInputs& inputs, float master_db,
                                                      const PlayGrid& grid, std::int64_t first, std::int64_t last,
                                                      const zandrel_vocrest_math::resample::Resampler* resampler,
                                                      std::uint64_t revision, PlayCheckpoints* checkpoints = nullptr);

/// One step of the play buffer's upkeep, published when it changed anything: on a new revision
/// or output rate, or when the window under the playhead is missing, the windows the playhead
/// plays while that render runs (for `urgent_seconds`, at least `play_urgent_least_seconds`,
/// following the cycle's wrap: mostly the window under it alone; the windows before become the
/// buffer's `replaced`, and at the same rate play on until a window of the new revision takes
/// the place of each); otherwise the windows no longer wanted are let go and up to
/// `play_batch_windows` missing ones are rendered, nearest the playhead first. While cycling
/// nothing after the cycle's end is wanted ahead of the playhead (it wraps there), nor before
/// the start behind one inside it. Copies under the session lock, renders outside it. True
/// when it published.
bool update_play_buffer(Worker& worker);

/// Writes a finished take as "recording-{milliseconds}-{n}.wav" in `folder` (a name no other
/// file has: claimed with O_EXCL) at `rate` and imports it at the take's start. The file path,
/// or the error text of the step that failed.
zandrel_vocrest_math::Result<std::filesystem::path> write_recording(player::PlayerShared& player,
                                                                    const zandrel_vocrest_engine::transfer::TakeBuffer& take,
                                                                    const std::filesystem::path& folder, std::uint32_t rate);

}  // namespace zandrel_vocrest_standalone::worker
