// The ARA document controller: the factory record both plug-in libraries hand out, the
// process-wide registry of live controllers, the controller's copy of the host's object graph
// and the functions the host calls on it. Every function given to the host catches what it
// throws: a failure becomes its empty answer, never an exception in the host.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_ara/abi.h"
#include "zandrel_vocrest_ara/doc_state.h"
#include "zandrel_vocrest_commands/command_channel.h"
#include "zandrel_vocrest_commands/instance_server.h"

namespace zandrel_vocrest_ara {

// ---- the object graph ------------------------------------------------------------------------

struct ContextObj {
    abi::Ref host_ref = nullptr;
};

struct AudioSourceObj {
    std::string name;
    std::string persistent_id;
    std::optional<std::uint32_t> session_source;
    std::shared_ptr<SourceTask> task;
    abi::Ref host_ref = nullptr;
    double sample_rate = 48000.0;
    std::int64_t sample_count = 0;
    std::int32_t channel_count = 1;
    bool access_enabled = false;
};

struct ModificationObj {
    std::string persistent_id;
    abi::Ref host_ref = nullptr;
    AudioSourceObj* source = nullptr;
};

struct RegionObj {
    abi::Ref host_ref = nullptr;
    ModificationObj* modification = nullptr;
    double start_in_modification = 0.0;
    double duration_in_modification = 0.0;
    double start_in_playback = 0.0;
    double duration_in_playback = 0.0;
    abi::Ref musical_context = nullptr;
    std::int32_t transformation_flags = 0;
};

/// The host's objects as the host described them, each list in creation order. The references
/// handed to the host are the objects' addresses; lookups compare them.
struct Graph {
    std::vector<std::unique_ptr<ContextObj>> contexts;
    std::vector<std::unique_ptr<AudioSourceObj>> sources;
    std::vector<std::unique_ptr<ModificationObj>> modifications;
    std::vector<std::unique_ptr<RegionObj>> regions;

    AudioSourceObj* source(abi::Ref ref) const;
    ModificationObj* modification(abi::Ref ref) const;
    RegionObj* region(abi::Ref ref) const;
    bool has_region(abi::Ref ref) const { return region(ref) != nullptr; }
};

/// A host text as owned text: null is empty, invalid UTF-8 becomes U+FFFD.
std::string host_str(const char* text);

// ---- the controller ------------------------------------------------------------------------

class DocumentController {
public:
    /// Use `create`; public for the allocation only.
    DocumentController(const abi::DocumentControllerHostInstance& host, std::uint64_t serial);

    std::shared_ptr<DocState> doc;
    abi::DocumentControllerInstance instance{};
    abi::DocumentControllerHostInstance host{};
    std::mutex graph_lock;
    Graph graph;
    std::mutex server_lock;
    std::optional<zandrel_vocrest_commands::instance::Serving> server;
    std::atomic<bool> editing{false};
    /// This controller's number, never reused in the process: what the registry, the command
    /// server and bound instances know it by, since the host may reuse an address.
    const std::uint64_t serial;

    // The host's tables, each null when the host gave none.
    const abi::AudioAccessControllerInterface* audio_access() const { return host.audioAccessControllerInterface; }
    const abi::ArchivingControllerInterface* archiving() const { return host.archivingControllerInterface; }
    const abi::ContentAccessControllerInterface* content_access() const { return host.contentAccessControllerInterface; }
    const abi::ModelUpdateControllerInterface* model_update() const { return host.modelUpdateControllerInterface; }
};

/// The controller behind a host's document controller reference (no check).
inline DocumentController* controller_of(abi::DocumentControllerRef ref) { return static_cast<DocumentController*>(ref); }

/// The factory record of both plug-in libraries.
const abi::Factory& factory() noexcept;
/// The four processing algorithms the host may choose from.
const abi::ProcessingAlgorithmProperties* algorithms() noexcept;

namespace controller {

/// createDocumentControllerWithDocument: null for a null host instance.
const abi::DocumentControllerInstance* create(const abi::DocumentControllerHostInstance* host,
                                              const abi::DocumentProperties* properties) noexcept;
/// destroyDocumentController: unregisters, cancels and joins everything, frees the controller.
void destroy(abi::DocumentControllerRef ref) noexcept;
/// The table of document controller functions.
const abi::DocumentControllerInterface& interface() noexcept;

}  // namespace controller

// ---- process-wide ----------------------------------------------------------------------------

/// Whether a controller with this serial is alive (registered).
bool registry_contains(std::uint64_t serial);
/// Runs `body` with the registry lock held and the live controller of `serial` (null when it
/// is gone); the controller cannot be destroyed while `body` runs.
template <typename Body>
auto with_live(std::uint64_t serial, Body&& body);

/// Appends `message` and a line feed to the file named by ZANDREL_VOCREST_ARA_TRACE (read at
/// the first call), opening and closing it for each line; failures are ignored.
void trace(std::string_view message) noexcept;
/// Pins the library (once) and traces the outcome.
void pin_library() noexcept;
/// The library's exit: shuts the compute pool down within `timeout` and traces the outcome.
bool library_exit(std::chrono::nanoseconds timeout) noexcept;

/// The same for a host's document controller reference: null unless it is the address of a
/// live controller of ours.
template <typename Body>
auto with_live_address(const void* ref, Body&& body);

namespace detail {
std::mutex& registry_lock();
DocumentController* registered(std::uint64_t serial);            // caller holds registry_lock()
DocumentController* registered_address(const void* address);     // caller holds registry_lock()
}  // namespace detail

template <typename Body>
auto with_live_address(const void* ref, Body&& body) {
    std::lock_guard lock(detail::registry_lock());
    return body(detail::registered_address(ref));
}

template <typename Body>
auto with_live(std::uint64_t serial, Body&& body) {
    std::lock_guard lock(detail::registry_lock());
    return body(detail::registered(serial));
}

// ---- what the controller functions share -------------------------------------------------------

namespace render {
/// Builds and publishes a new ExtRender for every bound instance; `resample` converts
/// missing host-rate copies on the spot.
void publish(DocumentController& controller, bool resample);
void render_and_publish(DocumentController& controller);
/// Queues a render on the worker, or renders at once when it takes no job.
void request_render(DocumentController& controller);
}  // namespace render

namespace analysis {
void queue_pending(DocumentController& controller);
void cancel(DocumentController& controller, SourceTask& task);
void release_reader(DocumentController& controller, SourceTask& task);
void release_finished_readers(DocumentController& controller);
void send_notifications(DocumentController& controller);
bool incomplete(const SourceTask& task);
/// Runs one job on the worker thread.
void run_job(DocumentController& controller, Job job);
}  // namespace analysis

namespace context {
/// Reads the host's musical context and hands it to the document; mirrors the regions of
/// imported sources as the document's clips.
void refresh(DocumentController& controller);
}  // namespace context

namespace remote {
/// The command channel of the controller `serial`, whose document is `doc` (null: none to
/// wait for): "instance.info" and "ara.export_sources" answered by the document, every other
/// command run on its session with the registry lock held; after a command that changed the
/// document the host is told at its next poll and the render is finished before the answer.
zandrel_vocrest_commands::instance::Channel channel(std::uint64_t serial, std::shared_ptr<DocState> doc);
/// One request through the channel of the controller `serial`.
zandrel_vocrest_commands::CmdResult<zandrel_vocrest_json::Value> handle(std::uint64_t serial, const std::string& name,
                                                                        zandrel_vocrest_json::Value args);
/// The remote-command timeout for the worker to finish what a command queued.
inline constexpr std::chrono::seconds idle_wait{600};
}  // namespace remote

/// Runs `body`; what it throws becomes `failed`.
template <typename R, typename Body>
R guarded(R failed, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failed;
    }
}
template <typename Body>
void guarded(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace zandrel_vocrest_ara
