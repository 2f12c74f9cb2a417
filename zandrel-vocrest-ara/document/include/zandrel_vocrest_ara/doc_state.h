// The state of one ARA document: the controller's session, the per-source renders with their
// caches and host-rate copies, what is published to each bound instance, the analysis state of
// each host audio source and the analysis worker. Shared by reference count between the
// controller, its worker, its command server and editor views, so it may outlive the controller.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "zandrel_vocrest_ara/abi.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_engine/debug_mutex.h"
#include "zandrel_vocrest_math/side_thread.h"
#include "zandrel_vocrest_model/channel_samples.h"
#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_render/incremental.h"

namespace zandrel_vocrest_ara {

class DocumentController;
struct Extension;

using Channels = std::vector<zandrel_vocrest_model::ChannelSamples>;
using SharedChannels = std::shared_ptr<const Channels>;

/// The analysis state of one host audio source, stored as its value.
enum class Phase : std::uint8_t { idle = 0, queued, reading, detecting, done, failed, cancelled };

/// "Idle", "Queued", ... : the names remote commands and trace lines show.
const char* phase_name(Phase phase) noexcept;

/// What the host has been told about one source's analysis.
struct Notified {
    float last_progress = 0.0f;
    bool started = false;          // a started notification went out and no completed one since
    bool content_changed = false;  // a content-change notification is due
};

/// One host audio source's analysis state, shared between the graph, a queued job and the
/// detection thread. The atomics are read by host threads without any lock.
struct SourceTask {
    std::mutex read_lock;                       // held for each host read; `cancel` waits on it
    std::mutex reader_lock;
    std::optional<abi::Ref> reader;             // the host's audio reader
    std::mutex notified_lock;
    Notified notified;
    std::mutex raw_lock;
    SharedChannels raw_audio;                   // the samples read, until the job ends
    std::atomic<std::uint64_t> reads{0};
    std::atomic<float> progress_value{0.0f};
    std::atomic<std::uint8_t> phase_value{0};
    std::atomic<bool> cancelled_flag{false};
    std::atomic<bool> requested{false};
    std::atomic<bool> signal_changed{false};

    Phase phase() const noexcept;
    void set_phase(Phase phase) noexcept { phase_value.store(static_cast<std::uint8_t>(phase)); }
    float progress() const noexcept { return progress_value.load(); }
    void set_progress(float value) noexcept { progress_value.store(value); }
    /// Raises the progress to `value` clamped to 0..1; never lowers it.
    void raise_progress(float value) noexcept;
    bool cancelled() const noexcept { return cancelled_flag.load(); }
    void cancel_only() noexcept { cancelled_flag.store(true); }
};

/// Queued, Reading or Detecting.
bool running_phase(Phase phase) noexcept;

/// A host audio source to analyse, copied from the graph when it is queued.
struct AnalyzeJob {
    std::string name;
    std::string persistent_id;
    std::optional<std::uint32_t> session_source;   // present: its audio is refreshed
    std::shared_ptr<SourceTask> task;
    std::int64_t sample_count = 0;
    std::uint64_t channel_count = 0;
    double sample_rate = 0.0;
};

/// Detect an imported source again; `algorithm` 6 is the source's own.
struct RedetectJob {
    std::shared_ptr<SourceTask> task;
    std::uint32_t source = 0;
    std::uint8_t algorithm = 6;
};

struct RenderJob {};

using Job = std::variant<AnalyzeJob, RedetectJob, RenderJob>;

/// The analysis worker: one thread taking jobs from an unbounded queue, one at a time.
class Worker {
public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker();

    /// Starts the thread "zandrel-vocrest-ara" running jobs for `controller`.
    void start(DocumentController& controller);
    /// True when the job was queued; false once stopped (or never started): the job is dropped.
    bool send(Job job);
    /// Sets the render flag and queues a render; false when no job can be queued.
    bool request_render();
    /// Lets the queued jobs run to their end, then joins the thread.
    void stop();
    bool running() const;
    /// Waits until every queued job has finished; false when `timeout` ran out first.
    bool wait_idle(std::chrono::milliseconds timeout);
    std::atomic<bool>& render_requested() { return render_requested_; }

private:
    void run(DocumentController* controller);

    mutable std::mutex queue_lock_;
    std::condition_variable queue_wake_;
    std::deque<Job> queue_;
    bool open_ = false;
    std::mutex idle_lock_;
    std::condition_variable idle_wake_;
    std::uint64_t unfinished_ = 0;
    std::atomic<bool> render_requested_{false};
    std::mutex handle_lock_;
    std::thread thread_;
};

/// One playback region as a bound instance plays it.
struct RegionRender {
    abi::Ref region = nullptr;
    SharedChannels samples;
    double start = 0.0;          // host seconds
    double duration = 0.0;       // seconds
    double source_start = 0.0;   // source seconds heard at `start`
    double rate = 0.0;           // Hz of `samples`
};

/// What one bound instance plays; never changed once published.
struct ExtRender {
    std::vector<RegionRender> regions;
};

/// The render cache of one source, with the audio and analysis it was made from.
struct SourceCache {
    zandrel_vocrest_render::incremental::RenderCache cache;
};

/// The analysis constants the detection job reads.
struct AnalysisTiming {
    std::chrono::milliseconds poll{5};
    std::chrono::milliseconds stall_grace{250};
    std::chrono::milliseconds settle_time{2000};
    std::uint64_t read_block = 65536;
    float read_share = 0.1f;
    float stall_cap = 0.1f;
    float install_share = 0.05f;
    float tail_margin = 0.02f;
};

/// The most channels an audio source may claim; more ends its analysis as failed.
inline constexpr std::uint64_t max_channels = 64;

class DocState {
public:
    DocState();
    /// Joins what is left: detection threads abandoned by cancelled jobs.
    ~DocState();
    DocState(const DocState&) = delete;
    DocState& operator=(const DocState&) = delete;

    zandrel_vocrest_engine::Guarded<zandrel_vocrest_commands::Session> session;

    std::mutex extensions_lock;
    std::vector<Extension*> extensions;   // bound instances; each removes itself before it goes

    std::mutex renders_lock;
    std::map<std::uint32_t, SharedChannels> renders;
    std::mutex resampled_lock;
    std::map<std::pair<std::uint32_t, std::uint64_t>, SharedChannels> resampled;   // rate by bit pattern
    std::mutex restored_lock;
    std::optional<zandrel_vocrest_model::Document> restored;
    std::mutex selected_lock;
    std::vector<abi::Ref> selected_regions;
    std::mutex context_lock;
    std::optional<std::string> context_read;   // the last host context read, in its command form
    std::mutex caches_lock;
    std::map<std::uint32_t, SourceCache> caches;

    Worker worker;
    std::mutex publish_lock;
    std::mutex abandoned_lock;
    std::vector<zandrel_vocrest_math::LeftThread> abandoned_threads;

    AnalysisTiming timing;
    double reuse_context_seconds = 2.0;
    std::atomic<bool> edited{false};
    std::atomic<bool> context_dirty{false};

    /// Renders every analysed source incrementally. Runs one at a time per document, so two
    /// callers can never publish mixed or older audio over a newer render.
    void render_sources();
    /// Adopts the archived state of the sources that are already in the session and keeps
    /// `restored` for sources imported later; the ids adopted, in document order.
    std::vector<std::uint32_t> set_restored(zandrel_vocrest_model::Document restored);
    /// The document an archive holds: the session's, and every restored source that still
    /// waits for its host source (no session source has its path yet), so that a store made
    /// before the host's sources are adopted keeps what the restore brought.
    zandrel_vocrest_model::Document archived_document();
    /// Removes `region` from every bound instance's region lists.
    void forget_region(abi::Ref region);
    /// Joins the detection threads left behind by cancelled jobs.
    void join_abandoned();

private:
    std::mutex render_lock_;   // serialises render_sources
};

/// Moves an archived source's notes, analysis, algorithm and sound into session source `id`,
/// raising the document's note-id counter past the archived notes.
void adopt_archived_source(zandrel_vocrest_commands::Session& session, std::uint32_t id,
                           const zandrel_vocrest_model::Source& archived);

/// The host rate as a converter rate: clamped to 0..4294967295, fraction cut off (NaN is 0).
std::uint32_t rate_as_u32(double rate) noexcept;

}  // namespace zandrel_vocrest_ara
