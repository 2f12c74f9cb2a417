// The engine worker: one thread per instance that does everything the audio thread must not.
// Each step stocks the transfer recorder and turns finished takes into sources, renders the
// monitored note window, logs the host tempo, exchanges chords and keys with the song,
// mirrors the transfer flag for the audio thread, and renders the document again when its
// revision or the host rate differs from the published render.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "zandrel_vocrest_engine/recorder.h"
#include "zandrel_vocrest_engine/shared.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_engine::worker {

/// What a worker keeps for its life besides the shared state and the recorder half.
struct WorkerConfig {
    std::size_t take_channels = 2;                 // channels of new take buffers
    std::size_t spare_takes = 2;                   // empty take buffers kept ready
    double replace_margin = 0.25;                  // seconds of silence that still join replace ranges
    std::chrono::milliseconds interval{20};        // pause after each step
};

/// The thread's name ("zandrel-vocrest-worker"; the system keeps its first 15 bytes on Linux).
inline constexpr std::string_view thread_name = "zandrel-vocrest-worker";

/// Take files written in this process, all instances together (file names stay unique).
std::atomic<std::uint64_t>& takes_written();

/// Starts the worker thread; it steps until `shared->stop` is set, then leaves the song.
/// Nothing thrown inside a step ends the thread: the step is traced and the next one runs.
/// When the system refuses the thread, the reason is traced and nothing is returned.
std::optional<std::thread> spawn(std::shared_ptr<Shared> shared, transfer::RecorderWorker recorder, WorkerConfig config = {});

/// The thread body: names the thread, then `step` and a pause of `interval` until `stop` is
/// set. A step that throws is traced ("worker step failed: ...") and the loop goes on.
void run(const std::atomic<bool>& stop, std::chrono::milliseconds interval, const std::function<void()>& step) noexcept;

/// One step (see the file comment).
void step(Shared& shared, transfer::RecorderWorker& recorder, const WorkerConfig& config);

/// Every transferred source of the current document rendered for the host rate, stamped with
/// `revision`. Copies under the session lock, renders outside it.
Rendered render_all(Shared& shared, std::uint64_t revision);

/// The folder for take files: the document's `transfer_path` when it is an absolute path of
/// a folder this user owns, or one that can be made (it is made with its parents); otherwise,
/// traced, `fallback` (made with its parents). The error when no folder can be made.
zandrel_vocrest_math::Result<std::filesystem::path> take_folder(const std::optional<std::string>& transfer_path,
                                                                const std::filesystem::path& fallback);

/// Turns one finished take into a source: writes it as a WAV file, imports it at its host
/// position (converted to document samples), marks it transferred with its replace ranges,
/// replaces what it overlaps of earlier takes and names its track. The error text of a
/// failed take.
zandrel_vocrest_math::Result<std::uint32_t> import_take(Shared& shared, const transfer::TakeBuffer& take,
                                                        const WorkerConfig& config);

}  // namespace zandrel_vocrest_engine::worker
