// The state the standalone application shares between its window, its render-and-recording
// worker, its audio callbacks and its command channel: the live session behind its mutex, the
// published play buffer, the transport, the audition and monitoring requests, the output peaks,
// the audio status and the quit flag. Beside it, the process-wide cycle and metronome values.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_engine/hazard_cell.h"
#include "zandrel_vocrest_engine/monitor_voice.h"
#include "zandrel_vocrest_engine/peak_meter.h"
#include "zandrel_vocrest_engine/preview_voice.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_model/channel_samples.h"

namespace zandrel_vocrest_standalone::player {

using zandrel_vocrest_commands::Session;
using zandrel_vocrest_json::Value;

/// One metronome click: a position in play-buffer frames and whether it starts a bar.
struct Click {
    std::int64_t position = 0;
    bool accent = false;
    friend bool operator==(const Click&, const Click&) = default;
};

/// A stretch of the rendered document: one list of frames per channel (left, then right; a
/// window without a right channel plays its left one on both) from buffer frame `start` on.
struct PlayWindow {
    std::int64_t start = 0;
    std::uint64_t revision = 0;   // the document revision it was rendered from
    std::vector<zandrel_vocrest_model::ChannelSamples> channels;

    std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
    std::int64_t end() const { return start + static_cast<std::int64_t>(frames()); }
};
using SharedWindow = std::shared_ptr<const PlayWindow>;

/// The rendered document as the output callback plays it: the windows of it rendered so far
/// (around the playhead and, while cycling, after the cycle start), already scaled by the
/// master level, and the clicks sorted by position. Frames no window holds play silence.
/// `rate` is the rate of the frames and of the click positions: the output stream's rate when
/// the worker converted them for it, else the document's `project_rate` (0 for the empty buffer
/// before the first render: the frames are then played as project samples).
struct PlayBuffer {
    std::vector<SharedWindow> windows;    // sorted by start, apart
    /// The windows of the revision this one replaced: what was playing, from which the output
    /// crossfades once it meets this revision.
    std::vector<SharedWindow> replaced;
    std::vector<Click> clicks;
    std::uint32_t rate = 0;
    std::uint32_t project_rate = 0;
    std::uint64_t revision = 0;   // the document revision it was rendered from
    std::int64_t length = 0;      // frames of the whole render at `rate`

    /// The window of `windows` holding frame `index`, or null. No allocation.
    static const PlayWindow* find(const std::vector<SharedWindow>& windows, std::int64_t index) {
        for (const SharedWindow& window : windows)
            if (window->start <= index && index < window->end()) return window.get();
        return nullptr;
    }
    /// Frames held in all windows.
    std::size_t held_frames() const {
        std::size_t held = 0;
        for (const SharedWindow& window : windows) held += window->frames();
        return held;
    }
};

/// Cycle playback is on (it counts only while `CYCLE_START` < `CYCLE_END`).
inline std::atomic<bool> CYCLE_ON{false};
/// Cycle start and end, project samples.
inline std::atomic<std::int64_t> CYCLE_START{0};
inline std::atomic<std::int64_t> CYCLE_END{0};
/// Metronome clicks are mixed into the output.
inline std::atomic<bool> METRONOME{false};

/// The shared player state. Atomics are relaxed unless an increment or exchange is named; the
/// two mutexes are `session_mutex` and `audio_status_mutex`, always taken in that order.
struct PlayerShared {
    explicit PlayerShared(Session live);
    PlayerShared(const PlayerShared&) = delete;
    PlayerShared& operator=(const PlayerShared&) = delete;

    std::mutex session_mutex;
    Session session;   // only under `session_mutex`
    zandrel_vocrest_engine::HazardCell<PlayBuffer> buffer;
    zandrel_vocrest_engine::MonitorShared monitor;
    std::mutex audio_status_mutex;
    Value audio_status;   // only under `audio_status_mutex`; null before the first audio start

    std::atomic<std::int64_t> position{0};         // playhead, project samples
    std::atomic<std::uint64_t> revision{1};         // document revision, only grows
    std::atomic<std::uint64_t> sample_rate{zandrel_vocrest_commands::Session::default_sample_rate};  // the document's rate, copied by the worker
    std::atomic<std::uint64_t> played_samples{0};   // output frames produced while playing
    zandrel_vocrest_engine::PreviewShared preview;
    zandrel_vocrest_engine::PeakMeter peaks;        // output peaks since the editor last read them
    std::atomic<bool> playing{false};
    std::atomic<bool> recording{false};             // the session transport's flag, mirrored
    std::atomic<bool> quit{false};
    /// Set by the editor's stop, which may come while the editor holds the session lock: the
    /// worker then clears the session transport's recording flag at its next pass.
    std::atomic<bool> disarm_requested{false};
    /// Set by the worker when its loop has ended.
    std::atomic<bool> worker_ended{false};
    /// The rates the running streams run at (0: no stream), written by each audio start: the
    /// worker converts the play buffer and the monitor window to the output rate and writes
    /// recordings at the input rate.
    std::atomic<std::uint32_t> output_rate{0};
    std::atomic<std::uint32_t> input_rate{0};
    /// The output callback's timing, kept while ZANDREL_VOCREST_AUDIO_TIMING is set: blocks
    /// timed, those longer than their period, those begun over two periods after the one
    /// before, and the longest block and gap between block starts (nanoseconds).
    struct CallbackTiming {
        std::atomic<std::uint64_t> blocks{0};
        std::atomic<std::uint64_t> slow{0};
        std::atomic<std::uint64_t> late{0};
        std::atomic<std::int64_t> longest_ns{0};
        std::atomic<std::int64_t> longest_gap_ns{0};
    } timing;
    /// Called from the command channel's thread after each command it ran, so that the window
    /// draws what it did at once (none: the window notices at its next look).
    std::atomic<void (*)()> wake_editor{nullptr};

    /// One more document revision (atomic increment); the new value.
    std::uint64_t raise_revision() { return revision.fetch_add(1, std::memory_order_acq_rel) + 1; }
    /// A copy of the audio status, taken under its lock.
    Value audio_status_copy();
    /// Replaces the audio status under its lock.
    void set_audio_status(Value status);
};

using PlayerHandle = std::shared_ptr<PlayerShared>;

/// A new player around `live`, with `sample_rate` from the session's document.
PlayerHandle make_player(Session live);

}  // namespace zandrel_vocrest_standalone::player
