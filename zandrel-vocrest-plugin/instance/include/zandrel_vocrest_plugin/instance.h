// One plug-in instance as every format binding runs it: the engine instance with its worker
// and command channel, the host's plug-in state, one block of audio in a format-neutral form,
// the host's track name and transport, the editor's size and its way in, the shared document
// the instance may be bound to, and the notice that tells the host that the instance's state
// changed. A binding only translates its host's calls into these; the engine's shared state
// stays inside the instance and the editor host.
//
// Each entry point names the thread a host calls it on: [main thread] (the host's main or UI
// thread), [audio thread, no allocation] (the host's processing thread: neither locks nor
// allocates) or [any thread].
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "zandrel_vocrest_commands/instance_server.h"
#include "zandrel_vocrest_engine/audio_shared.h"
#include "zandrel_vocrest_engine/processor.h"
#include "zandrel_vocrest_engine/recorder.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_plugin/bound_document.h"
#include "zandrel_vocrest_plugin/library.h"

namespace zandrel_vocrest_engine {
struct Shared;
struct Instance;
}  // namespace zandrel_vocrest_engine

namespace zandrel_vocrest_telemetry {
class Telemetry;
}

namespace zandrel_vocrest_plugin_gui {
class PluginHost;
}

namespace zandrel_vocrest_plugin {

/// The host's transport of one block as a binding reads it from the format's records.
using HostTransport = zandrel_vocrest_engine::HostTransport;

/// One block as the host hands it over, already read out of the format's records.
struct Block {
    std::span<float* const> outputs;        // the main output's channels; a null channel ends the ones used
    std::span<const float* const> inputs;   // the main input's channels; empty without an input
    std::size_t frames = 0;
    HostTransport transport;
};

/// The smallest scratch length: silence and in-place copies hold at least this many samples.
inline constexpr std::size_t min_scratch = 8192;

/// The editor's size in points.
struct EditorSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const EditorSize&) const = default;
};

/// The size an editor opens at until the host sizes it.
inline constexpr EditorSize default_editor_size{1200, 760};
/// The smallest editor: a host's smaller size is raised to it, side by side.
inline constexpr EditorSize least_editor_size{400, 300};

/// `size` with each side raised to the least size.
EditorSize fitted_editor_size(EditorSize size) noexcept;

/// An instance's engine state as its editor opens on it, held apart from the instance: a
/// window or a host's view may outlive the instance. Only the editor host looks inside.
class EditorLink {
private:
    friend class Instance;
    friend class zandrel_vocrest_plugin_gui::PluginHost;
    explicit EditorLink(std::shared_ptr<zandrel_vocrest_engine::Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<zandrel_vocrest_engine::Shared> shared_;
};

class Instance {
public:
    /// [any thread] A new instance at 48000 Hz for format `kind` (VST3 or CLAP), binding shared
    /// documents through `documents` (null: none), tracing its own lines to `trace` (null:
    /// none). Null when the engine cannot be made (out of memory).
    static std::unique_ptr<Instance> create(FrontEnd kind, const DocumentBinder* documents,
                                            library::TraceSink trace) noexcept;
    /// [main thread] `stop`, then unbinds the document and reports the instance destroyed to
    /// usage statistics.
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    /// [main thread] Starts the worker and the command channel (kind as created), the first time only.
    void start();
    /// [main thread] The first half of the release sequence: the host is told of no further
    /// edit, the worker and the command channel are stopped and joined. Nothing starts again.
    void stop() noexcept;
    /// [any thread] True once `start` has started the worker.
    bool started();
    /// [any thread] True while a command channel serves the instance.
    bool serving();
    /// [main thread] Registers the instance with usage statistics, the first time only.
    void join_usage() noexcept;

    /// [main thread] The host's sample rate and longest block: the scratch buffers (at least
    /// `min_scratch`) are made before any is replaced, so a failure (it throws) keeps the old
    /// ones. The host never calls it during `process`.
    void prepare(double rate, std::size_t max_frames);
    /// [audio thread, no allocation] The rate `prepare` was given last (48000 before).
    double host_rate() const { return host_rate_; }

    /// [audio thread, no allocation] One block. Bound to a document that renders playback: the
    /// document fills every output channel (playing or offline counts as playing). Bound
    /// otherwise: each output channel gets the input channel of its index (the last one for more
    /// outputs; silence without input). Unbound: the first one or two output and input channels
    /// go through the engine's processor with the block's transport, an input that is also an
    /// output is copied first (at most the scratch length), and without input the processor
    /// hears silence of at most the scratch length. Nothing without frames or outputs. Neither
    /// locks nor allocates.
    void process(const Block& block) noexcept;

    /// [main thread] The host's plug-in state (see the engine's `save_state` and `load_state`);
    /// a restore is not an edit the host is told of.
    zandrel_vocrest_math::Result<std::vector<std::uint8_t>> save_state();
    zandrel_vocrest_math::Result<void> load_state(std::span<const std::uint8_t> bytes);

    /// [main thread] The name of the host's track the instance sits on, as the host gives it
    /// (UTF-8; the editor and the remote commands show it).
    void set_host_track_name(std::string_view name) noexcept;
    /// [any thread] The host's track name last given ("" before).
    std::string host_track_name() const;

    /// [main thread] The size the editor opens at: `default_editor_size` until the host sizes it.
    EditorSize editor_size() const { return editor_size_; }
    /// [main thread] Keeps the host's size, raised to the least size (`fitted_editor_size`), and
    /// answers what was kept.
    EditorSize set_editor_size(EditorSize size) noexcept;
    /// [any thread] What the editor window opens on (see the editor host's window).
    EditorLink editor_link() const { return EditorLink(shared_); }

    /// [main thread] Binds to a shared document once: the record for the host, or null when
    /// bound already, when there is no binder or the controller is not ours.
    const void* bind_document(void* controller, std::int32_t roles) noexcept;
    /// [any thread] The bound document, null while unbound.
    BoundDocument* bound() const { return bound_.load(std::memory_order_acquire); }
    /// [main thread] The document the editor works on: the bound one's, else null (the
    /// instance's session).
    std::shared_ptr<EditedDocument> edited_document() const;

    /// [main thread] What the binding does when the document changed from any side (a remote
    /// command, the editor, a finished take, another instance of the song): called on the
    /// thread that changed it, holding no lock of ours, so it may call into the host. Empty:
    /// nothing. It usually asks the host for a call on its main thread, where the binding calls
    /// `take_edit` and tells the host. A call in progress may outlast its replacement; `stop`
    /// joins the threads that make such calls.
    void set_edit_notice(std::function<void()> notice);
    /// [any thread] True, once, after each run of edits since the last call.
    bool take_edit() noexcept { return edit_unseen_.exchange(false, std::memory_order_acq_rel); }

    /// [main thread] Traces the instance's counters at `word` ("activate", "deactivate") with
    /// the bound document's, or that it is unbound.
    void trace_activation(std::string_view word) noexcept;

private:
    Instance(FrontEnd kind, const DocumentBinder* documents, library::TraceSink trace,
             zandrel_vocrest_engine::Instance engine);
    void traced(std::string_view line) const noexcept;

    // The tests read and change the engine's state behind the instance (tests/instance_probe.h).
    friend struct InstanceProbe;

    const FrontEnd kind_;
    const DocumentBinder* documents_;
    const library::TraceSink trace_;
    std::shared_ptr<zandrel_vocrest_engine::Shared> shared_;
    zandrel_vocrest_engine::Processor processor_;
    std::vector<float> silent_;
    std::vector<float> copy_first_;
    std::vector<float> copy_second_;
    double host_rate_ = 48000.0;
    EditorSize editor_size_ = default_editor_size;
    std::mutex start_mutex_;
    std::optional<zandrel_vocrest_engine::transfer::RecorderWorker> recorder_;
    std::optional<std::thread> worker_;
    std::optional<zandrel_vocrest_commands::instance::Serving> server_;
    std::mutex usage_mutex_;
    std::shared_ptr<zandrel_vocrest_telemetry::Telemetry> usage_;
    std::mutex bind_mutex_;
    std::unique_ptr<BoundDocument> owned_document_;
    std::atomic<BoundDocument*> bound_{nullptr};
    std::mutex notice_mutex_;
    std::function<void()> notice_;
    std::atomic<bool> edit_unseen_{false};
};

}  // namespace zandrel_vocrest_plugin
