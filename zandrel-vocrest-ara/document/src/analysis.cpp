// Which sources are analysed and when, the host's audio readers, and what the host is told.
#include "zandrel_vocrest_ara/controller.h"

namespace zandrel_vocrest_ara::analysis {

using namespace abi;

// Swaps the reader out under reader_lock, so of two callers arriving together just one gets the
// handle and it is destroyed at most once. The host is called after the lock is dropped. Calling
// this on a task without a reader does nothing, which lets the other functions here call it
// freely.
void release_reader(DocumentController& c, SourceTask& task) {
    std::optional<Ref> reader;
    {
        std::lock_guard lock(task.reader_lock);
        reader.swap(task.reader);
    }
    if (!reader) return;
    const AudioAccessControllerInterface* table = c.audio_access();
    if (table != nullptr && covers(table->structSize, offsetof(AudioAccessControllerInterface, destroyAudioReader)) &&
        table->destroyAudioReader != nullptr) {
        table->destroyAudioReader(c.host.audioAccessControllerHostRef, *reader);
    }
}

void cancel(DocumentController& c, SourceTask& task) {
    // The order matters: the task is cancelled first, then any read in progress is waited for, and
    // then the reader goes back to the host.
    task.cancel_only();
    { std::lock_guard wait_for_read(task.read_lock); }
    release_reader(c, task);
}

// Gives back readers of tasks that are detecting or have ended; tasks in other phases keep theirs.
// The tasks are copied out as shared pointers, so they outlive the graph lock and the host is
// called without it.
void release_finished_readers(DocumentController& c) {
    std::vector<std::shared_ptr<SourceTask>> finished;
    {
        std::lock_guard lock(c.graph_lock);
        for (const auto& source : c.graph.sources) {
            const Phase p = source->task->phase();
            if (p == Phase::detecting || p == Phase::done || p == Phase::failed || p == Phase::cancelled)
                finished.push_back(source->task);
        }
    }
    for (const auto& task : finished) release_reader(c, *task);
}

// Works in three passes: pick and mark the due sources under the graph lock, open their host
// readers without it, then send the jobs. Sending comes last so that a job's reader is already in
// place when the worker takes it up.
void queue_pending(DocumentController& c) {
    std::vector<AnalyzeJob> jobs;
    std::vector<std::pair<Ref, std::shared_ptr<SourceTask>>> to_open;
    {
        std::lock_guard lock(c.graph_lock);
        for (const auto& source : c.graph.sources) {
            const Phase p = source->task->phase();
            bool due = false;
            // A source the session already holds is due again only when its signal changed, and
            // not while a run is under way. A source without a session entry is due when idle or
            // cancelled, so one that failed is not tried again on each call.
            if (source->session_source && source->task->signal_changed.load()) {
                due = p == Phase::idle || p == Phase::done || p == Phase::failed || p == Phase::cancelled;
            } else if (!source->session_source) {
                due = p == Phase::idle || p == Phase::cancelled;
            }
            // A source without access keeps its phase, so a later call picks it up once access is
            // enabled.
            if (!due || !source->access_enabled) continue;
            AnalyzeJob job;
            job.name = source->name;
            job.persistent_id = source->persistent_id;
            job.session_source = source->session_source;
            job.task = source->task;
            job.sample_count = source->sample_count;
            job.channel_count = source->channel_count < 0 ? 0 : static_cast<std::uint64_t>(source->channel_count);
            job.sample_rate = source->sample_rate;
            // The cancel flag and progress of the previous run are cleared before the phase
            // becomes queued. As queued is not a due phase and all this happens under the graph
            // lock, a second call cannot queue the same run twice.
            source->task->cancelled_flag.store(false);
            source->task->set_progress(0.0f);
            source->task->set_phase(Phase::queued);
            to_open.emplace_back(source->host_ref, source->task);
            jobs.push_back(std::move(job));
        }
    }
    // The host's reader functions are called without the graph lock.
    const AudioAccessControllerInterface* table = c.audio_access();
    for (auto& [host_ref, task] : to_open) {
        // A reader left from an earlier run is returned first; storing the new one over it would
        // lose the old handle.
        release_reader(c, *task);
        if (table != nullptr && table->createAudioReaderForSource != nullptr) {
            Ref reader = table->createAudioReaderForSource(c.host.audioAccessControllerHostRef, host_ref, kFalse);
            std::lock_guard lock(task->reader_lock);
            // When the host gives no reader the task stays without one, and its job is still sent.
            if (reader != nullptr) task->reader = reader;
        }
    }
    for (auto& job : jobs) {
        trace("queue analysis of " + job.name + " samples=" + std::to_string(job.sample_count));
        if (!c.doc->worker.send(std::move(job))) trace("no analysis worker");
    }
}

// A task that is idle or cancelled counts as incomplete only if the host asked for its analysis;
// one that is done or failed is complete.
bool incomplete(const SourceTask& task) {
    const Phase p = task.phase();
    if (running_phase(p)) return true;
    if (p == Phase::idle || p == Phase::cancelled) return task.requested.load();
    return false;
}

// Tells the host what changed since the last call. Each task's notified record remembers what was
// already said, so repeated polling sends nothing new while nothing moves.
void send_notifications(DocumentController& c) {
    const ModelUpdateControllerInterface* table = c.model_update();
    if (table == nullptr) return;
    const Ref host_ref = c.host.modelUpdateControllerHostRef;
    const bool progress_fn = covers(table->structSize, offsetof(ModelUpdateControllerInterface, notifyAudioSourceAnalysisProgress)) &&
                             table->notifyAudioSourceAnalysisProgress != nullptr;
    const bool content_fn = covers(table->structSize, offsetof(ModelUpdateControllerInterface, notifyAudioSourceContentChanged)) &&
                            table->notifyAudioSourceContentChanged != nullptr;
    std::vector<std::pair<Ref, std::shared_ptr<SourceTask>>> sources;
    {
        std::lock_guard lock(c.graph_lock);
        for (const auto& source : c.graph.sources) sources.emplace_back(source->host_ref, source->task);
    }
    // What to send is decided under each task's lock; the host is called after it is released.
    struct Call {
        Ref source;
        int kind;   // 0 progress, 1 content changed
        Int32 state;
        float value;
    };
    std::vector<Call> calls;
    for (const auto& [source_ref, task] : sources) {
        const Phase p = task->phase();
        const float progress = task->progress();
        // The record is updated in the same locked step that decides the call, so two overlapping
        // polls cannot both announce the same change.
        std::lock_guard lock(task->notified_lock);
        Notified& n = task->notified;
        if (progress_fn) {
            if (running_phase(p)) {
                // Traced for one run: progress 0.0 sends started, 0.3 sends updated, 0.3 again
                // sends nothing, and the end of the run sends completed with 1.0.
                if (!n.started) {
                    calls.push_back({source_ref, 0, kAnalysisProgressStarted, progress});
                    n.started = true;
                    n.last_progress = progress;
                } else if (progress > n.last_progress) {
                    calls.push_back({source_ref, 0, kAnalysisProgressUpdated, progress});
                    n.last_progress = progress;
                }
                // While a run goes on, a content change stays flagged and is sent after the run
                // has ended.
                continue;
            }
            // Completed is sent only after a started, and goes into the list before the content
            // change of the same source.
            if (n.started) {
                calls.push_back({source_ref, 0, kAnalysisProgressCompleted, 1.0f});
                n.started = false;
            }
        }
        // The phase is tested again because without a progress function the branch above, with its
        // continue, is skipped. The flag is cleared even if the host has no content function.
        if (!running_phase(p) && n.content_changed) {
            if (content_fn) calls.push_back({source_ref, 1, 0, 0.0f});
            n.content_changed = false;
        }
    }
    for (const Call& call : calls) {
        // The null range stands for the whole source.
        if (call.kind == 0) table->notifyAudioSourceAnalysisProgress(host_ref, call.source, call.state, call.value);
        else table->notifyAudioSourceContentChanged(host_ref, call.source, nullptr, 0);
    }
}

}  // namespace zandrel_vocrest_ara::analysis
