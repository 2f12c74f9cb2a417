/*
 * Builds the function table and factory record through which a host drives the document, and
 * creates and tears down the controller behind each document reference. A new controller is
 * registered before its worker and command channel start; teardown unregisters it first, then
 * stops the work, joins the threads and gives back host readers before deleting it. When an edit
 * ends, existing renders are published at once and a new render is requested. Pending change flags
 * reach the host only when it calls notify_model_updates.
 */
#include "zandrel_vocrest_ara/controller.h"

#include <atomic>
#include <cstring>
#include <new>

#include "functions.h"
#include "zandrel_vocrest_plugin/identity.h"

namespace zandrel_vocrest_ara {

namespace {

using namespace abi;

// Extensions and the command channel keep a serial and look it up to learn whether the controller
// still lives. fetch_add gives controllers created on different threads different numbers.
std::atomic<std::uint64_t> next_serial{1};

const PersistentId compatible_archives[] = {"com.orvanti.melvark.archive.1"};
const ContentType analyzeable[] = {kContentTypeNotes};

void initialize(const InterfaceConfiguration*) noexcept { trace("initialize"); }
void uninitialize() noexcept {}

// Static storage keeps the addresses given to the host valid while the library is loaded. The
// number before each array is its length, so a second entry in compatible_archives needs the 1
// above it raised to 2.
const Factory factory_record{
    sizeof(Factory),
    kApiGeneration2_0_Final,
    kApiGeneration2_3_Final,
    "com.orvanti.zandrel-vocrest.ara.factory",
    &initialize,
    &uninitialize,
    zandrel_vocrest_plugin::identity::name.data(),
    zandrel_vocrest_plugin::identity::vendor.data(),
    zandrel_vocrest_plugin::identity::url.data(),
    zandrel_vocrest_plugin::identity::version.data(),
    &controller::create,
    "com.orvanti.zandrel-vocrest.archive.1",
    1,
    compatible_archives,
    1,
    analyzeable,
    0,
    kFalse,
};

const ProcessingAlgorithmProperties algorithm_records[4] = {
    {sizeof(ProcessingAlgorithmProperties), "com.orvanti.zandrel-vocrest.melodic", "Melodic"},
    {sizeof(ProcessingAlgorithmProperties), "com.orvanti.zandrel-vocrest.percussive", "Percussive"},
    {sizeof(ProcessingAlgorithmProperties), "com.orvanti.zandrel-vocrest.percussive-pitched", "Percussive Pitched"},
    {sizeof(ProcessingAlgorithmProperties), "com.orvanti.zandrel-vocrest.universal", "Universal"},
};

const Factory* get_factory(DocumentControllerRef) noexcept { return &factory_record; }

void begin_editing(DocumentControllerRef ref) noexcept {
    if (ref != nullptr) controller_of(ref)->editing.store(true);
}

void end_editing(DocumentControllerRef ref) noexcept {
    guarded([&] {
        if (ref == nullptr) return;
        DocumentController& c = *controller_of(ref);
        trace("end_editing");
        c.editing.store(false);
        analysis::release_finished_readers(c);
        analysis::queue_pending(c);
        context::refresh(c);
        // Passing false publishes moved or resized regions right away with the audio already at
        // hand, without running a sample-rate conversion inside the host's call. The render
        // requested next fills in the rest.
        render::publish(c, false);
        render::request_render(c);
    });
}

void notify_model_updates(DocumentControllerRef ref) noexcept {
    guarded([&] {
        if (ref == nullptr) return;
        DocumentController& c = *controller_of(ref);
        analysis::release_finished_readers(c);
        // exchange reads and clears the flag in one step, so a change that arrives during the
        // refresh sets it again and is picked up by the next call instead of being lost.
        if (c.doc->context_dirty.exchange(false)) context::refresh(c);
        analysis::send_notifications(c);
        if (!c.doc->edited.exchange(false)) return;
        trace("notify_model_updates: telling the host the document changed");
        const ModelUpdateControllerInterface* table = c.model_update();
        if (table == nullptr) return;
        const Ref host_ref = c.host.modelUpdateControllerHostRef;
        // The host's table may be shorter than the struct known here, so the member's offset is
        // checked against structSize before its pointer is read. The order of the two tests
        // matters.
        if (covers(table->structSize, offsetof(ModelUpdateControllerInterface, notifyAudioModificationContentChanged)) &&
            table->notifyAudioModificationContentChanged != nullptr) {
            // The references are copied first: the host is never called under the graph lock.
            std::vector<Ref> modifications;
            {
                std::lock_guard lock(c.graph_lock);
                for (const auto& m : c.graph.modifications) modifications.push_back(m->host_ref);
            }
            // A null range tells the host that the whole modification may have changed.
            for (Ref m : modifications) table->notifyAudioModificationContentChanged(host_ref, m, nullptr, 0);
        }
        if (covers(table->structSize, offsetof(ModelUpdateControllerInterface, notifyDocumentDataChanged)) &&
            table->notifyDocumentDataChanged != nullptr) {
            table->notifyDocumentDataChanged(host_ref);
        }
    });
}

// These entries accept the host's call and keep nothing from it. does_nothing_deactivate fills two
// slots of the table, one for audio sources and one for modifications, because both have the same
// signature.
void does_nothing_document(DocumentControllerRef, const DocumentProperties*) noexcept {}
void does_nothing_context(DocumentControllerRef, Ref, const MusicalContextProperties*) noexcept {}
void does_nothing_deactivate(DocumentControllerRef, Ref, Bool) noexcept {}
void does_nothing_modification(DocumentControllerRef, Ref, const AudioModificationProperties*) noexcept {}
void does_nothing_sequence_update(DocumentControllerRef, Ref, const RegionSequenceProperties*) noexcept {}
void does_nothing_sequence(DocumentControllerRef, Ref) noexcept {}

/// The plug-in needs no licence: every capability a host asks about is available.
Bool is_licensed(DocumentControllerRef, Bool, Size, const ContentType*, PlaybackTransformationFlags) noexcept {
    return kTrue;
}

// Entries are positional and must follow the member order of DocumentControllerInterface. Several
// neighbours share a signature, so swapping two of them would still compile and only go wrong when
// the host calls.
const DocumentControllerInterface table{
    sizeof(DocumentControllerInterface),
    &controller::destroy,
    &get_factory,
    &begin_editing,
    &end_editing,
    &notify_model_updates,
    &archive_fns::begin_restore,
    &archive_fns::end_restore,
    &archive_fns::store,
    &does_nothing_document,
    &graph_fns::create_context,
    &does_nothing_context,
    &graph_fns::update_context_content,
    &graph_fns::destroy_context,
    &graph_fns::create_audio_source,
    &graph_fns::update_audio_source,
    &graph_fns::update_source_content,
    &graph_fns::enable_access,
    &does_nothing_deactivate,
    &graph_fns::destroy_audio_source,
    &graph_fns::create_modification,
    &graph_fns::clone_modification,
    &does_nothing_modification,
    &does_nothing_deactivate,
    &graph_fns::destroy_modification,
    &graph_fns::create_region,
    &graph_fns::update_region,
    &graph_fns::destroy_region,
    &content_fns::source_content_available,
    &content_fns::analysis_incomplete,
    &content_fns::request_analysis,
    &content_fns::source_grade,
    &content_fns::source_reader,
    &content_fns::mod_available,
    &content_fns::mod_grade,
    &content_fns::mod_reader,
    &content_fns::region_available,
    &content_fns::region_grade,
    &content_fns::region_reader,
    &content_fns::reader_count,
    &content_fns::reader_data,
    &content_fns::reader_destroy,
    &graph_fns::create_sequence,
    &does_nothing_sequence_update,
    &does_nothing_sequence,
    &content_fns::head_tail,
    &archive_fns::restore_objects,
    &archive_fns::store_objects,
    &content_fns::alg_count,
    &content_fns::alg_props,
    &content_fns::alg_for_source,
    &content_fns::alg_request,
    &is_licensed,
    &archive_fns::store_chunk,
    &content_fns::preserving,
};

// A channel that cannot be opened is traced and leaves c.server empty; the document is still
// usable by the host.
void start_server(DocumentController& c) {
    namespace instance = zandrel_vocrest_commands::instance;
    const std::uint64_t serial = c.serial;
    // The liveness test captures the serial by value and not the controller, so it can still run
    // after the controller is deleted. It answers true once the serial has left the registry.
    instance::Executor executor =
        instance::executor(remote::channel(serial, c.doc), [serial]() { return !registry_contains(serial); });
    auto serving =
        instance::serve(zandrel_vocrest_math::front_end::FrontEnd::ara, std::move(executor), instance::Timeouts{});
    if (!serving) {
        trace("no command channel: " + serving.error().text());
        return;
    }
    std::lock_guard lock(c.server_lock);
    c.server.emplace(std::move(*serving));
}

}  // namespace

DocumentController::DocumentController(const DocumentControllerHostInstance& host_instance, std::uint64_t number)
    : doc(std::make_shared<DocState>()), host(host_instance), serial(number) {
    // The host is handed the address of this member and passes back the reference stored in it, so
    // the object must stay at its address for its whole life.
    instance = DocumentControllerInstance{sizeof(DocumentControllerInstance), this, &table};
}

const Factory& factory() noexcept { return factory_record; }
const ProcessingAlgorithmProperties* algorithms() noexcept { return algorithm_records; }

namespace controller {

const DocumentControllerInterface& interface() noexcept { return table; }

const DocumentControllerInstance* create(const DocumentControllerHostInstance* host, const DocumentProperties*) noexcept {
    trace("create_document_controller");
    if (host == nullptr) return nullptr;
    return guarded<const DocumentControllerInstance*>(nullptr, [&]() -> const DocumentControllerInstance* {
        pin_library();
        // The host's record may be shorter than ours (an older host): copy what it has.
        DocumentControllerHostInstance copy{};
        // The copy starts zeroed, so members beyond the host's size stay null, and the minimum
        // also caps a record longer than ours. With 40 bytes from the host and 56 here, 40 are
        // copied and the last 16 stay zero.
        std::memcpy(&copy, host, std::min<std::size_t>(sizeof copy, host->structSize));
        auto* c = new DocumentController(copy, next_serial.fetch_add(1));
        // Registration comes first because the channel's liveness test looks the serial up: a
        // controller not yet registered would count as gone.
        detail::register_controller(*c);
        c->doc->worker.start(*c);
        // The inner guard keeps a failure to open the channel from making create return null after
        // the controller is already registered and running.
        guarded([&] { start_server(*c); });
        return &c->instance;
    });
}

void destroy(DocumentControllerRef ref) noexcept {
    guarded([&] {
        if (ref == nullptr) return;
        DocumentController* c = controller_of(ref);
        // Leaving the registry decides who deletes the controller. A reference that is no longer
        // registered, such as one passed in a second time, ends here before any of its members are
        // used.
        if (!detail::unregister_controller(c)) return;
        std::vector<std::shared_ptr<SourceTask>> tasks;
        {
            std::lock_guard lock(c->graph_lock);
            // Shared copies keep the tasks alive and let the steps below run without the graph
            // lock.
            for (const auto& source : c->graph.sources) tasks.push_back(source->task);
        }
        // The tasks are cancelled before the worker is stopped, so that work in progress can end
        // early instead of holding up the stop.
        for (const auto& task : tasks) task->cancel_only();
        c->doc->worker.stop();
        c->doc->join_abandoned();
        std::optional<zandrel_vocrest_commands::instance::Serving> server;
        {
            std::lock_guard lock(c->server_lock);
            // The server is swapped out under the lock but joined outside it, so a serving thread
            // that needs server_lock to finish cannot deadlock with this one.
            server.swap(c->server);
        }
        if (server) {
            trace("destroy: joining the command channel");
            std::move(*server).join();
            trace("destroy: command channel joined");
        }
        // Readers the host made for us go back before the graph does.
        for (const auto& task : tasks) analysis::release_reader(*c, *task);
        // Only the controller goes here. The DocState is shared and lives on while an extension or
        // an editor holds it.
        delete c;
    });
}

}  // namespace controller

}  // namespace zandrel_vocrest_ara
