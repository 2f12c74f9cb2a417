// The bodies of the analysis worker's jobs: render, detect again, and analyse a host source
// (read its samples, import it, detect it on a thread of its own, install and render).
#include <cmath>
#include <new>

#include "zandrel_vocrest_ara/controller.h"
#include "zandrel_vocrest_commands/detect_job.h"
#include "zandrel_vocrest_commands/source_audio.h"
#include "zandrel_vocrest_math/side_thread.h"

namespace zandrel_vocrest_ara::analysis {

namespace {

using namespace abi;
namespace cmd_source = zandrel_vocrest_commands::cmd_source;
using Clock = std::chrono::steady_clock;

using Finished = std::pair<cmd_source::DetectJob, cmd_source::Detection>;

// Codes 0 to 5 become an algorithm; 6 and above give none. The range is checked before the cast,
// so an unlisted code never reaches the enum.
std::optional<zandrel_vocrest_model::Algorithm> algorithm_of(std::uint8_t code) {
    if (code >= 6) return std::nullopt;
    return static_cast<zandrel_vocrest_model::Algorithm>(code);
}

void mark_content_changed(SourceTask& task) {
    std::lock_guard lock(task.notified_lock);
    task.notified.content_changed = true;
}

// Runs the detection on a side thread while the worker polls it, so a cancel is noticed within
// about one poll interval even if the detection is slow to respond. Returns nothing when the
// thread cannot start, the task is cancelled, the detection throws or it yields no result.
// Progress moves from `start` up to the share kept back for installing, less a margin.
std::optional<Finished> detect_on_own_thread(DocumentController& c, const std::shared_ptr<SourceTask>& task,
                                             cmd_source::DetectJob job, float start) {
    DocState& doc = *c.doc;
    const AnalysisTiming timing = doc.timing;
    // Shared and not a local, because an abandoned detection goes on writing to it after this
    // function has returned.
    auto reported = std::make_shared<std::atomic<float>>(start);
    const float end = 1.0f - timing.install_share - timing.tail_margin;
    // The detection owns what it reads: a cancelled job leaves it running and returns.
    auto detect = [reported, task, start, end, job = std::move(job)]() mutable -> std::optional<Finished> {
        // An exception ends here as an empty result, which the callers treat like a detection that
        // yielded nothing.
        try {
            zandrel_vocrest_math::ProgressFn progress = [&](float f) {
                // Maps the detection's own 0 to 1 onto the range from start to end: with 0.4 and
                // 0.9, an f of 0.5 gives 0.65.
                const float v = start + (end - start) * f;
                reported->store(v);
                task->raise_progress(v);
                return !task->cancelled();
            };
            auto detection = job.run(progress);
            // The job travels back with its detection because installing needs both. It is moved
            // only after run has finished with it.
            if (detection) return Finished(std::move(job), std::move(*detection));
        } catch (...) {
        }
        return std::nullopt;
    };
    std::optional<zandrel_vocrest_math::SideThread<std::optional<Finished>>> side;
    try {
        side.emplace(std::move(detect), "zandrel-vocrest-ara-detect");
    } catch (...) {
        return std::nullopt;
    }
    const auto loop_start = Clock::now();
    auto last_change = loop_start;
    float last_seen = start;
    float base = start;
    for (;;) {
        if (side->wait_for(timing.poll)) {
            auto outcome = side->collect();
            if (!outcome) return std::nullopt;
            return std::move(*outcome);
        }
        if (task->cancelled()) {
            // The thread is not waited for. Its handle is parked in the document, so the worker is
            // free for the next job while the detection winds down.
            std::lock_guard lock(doc.abandoned_lock);
            doc.abandoned_threads.push_back(side->stop_and_leave());
            return std::nullopt;
        }
        const float r = reported->load();
        const auto now = Clock::now();
        // NaN is unequal to everything, itself included, so it would count as a change on every
        // poll. The base then falls back on the task's own progress, which keeps NaN out of the
        // estimate below.
        if (r != last_seen || std::isnan(r)) {
            base = std::isnan(r) ? task->progress() : std::max(task->progress(), r);
            last_seen = r;
            last_change = now;
            continue;
        }
        const auto since = now - last_change;
        // Time up to the last change, not up to now, so that the stall itself does not lower the
        // measured speed. It must be above zero because the speed divides by it.
        const double ran = std::chrono::duration<double>(last_change - loop_start).count();
        if (since >= timing.stall_grace && ran > 0.0 && r > start) {
            // Limits how far the estimate may run ahead of the last report, and keeps it out of
            // the share that belongs to installing.
            const float cap = std::min(timing.stall_cap, 1.0f - timing.install_share - base);
            if (cap > 0.0f) {
                const double over = std::chrono::duration<double>(since - timing.stall_grace).count();
                const double x = over * ((r - start) / ran) / cap;
                // Starts at the speed measured so far and then slows, approaching base + cap
                // without passing it. With base 0.5 and cap 0.1, an x of 1 gives 0.55 and an x of
                // 3 gives 0.575.
                task->raise_progress(static_cast<float>(base + cap * x / (x + 1.0)));
            }
        }
    }
}

/// Installs `result` (none: nothing to detect) and renders, with a ticker moving the progress
/// from 0.95 towards 1 meanwhile.
bool install_and_render(DocumentController& c, const std::shared_ptr<SourceTask>& task,
                        std::optional<Finished> result, bool nothing_to_detect, int mode) {
    const AnalysisTiming timing = c.doc->timing;
    const float base = 1.0f - timing.install_share;
    task->raise_progress(base);
    std::optional<zandrel_vocrest_math::SideThread<void>> ticker;
    // The ticker only moves the progress. If its thread cannot start, installing and rendering go
    // ahead without it.
    try {
        ticker.emplace([&](zandrel_vocrest_math::ProgressFn& going_on) {
            const auto started = Clock::now();
            while (going_on(0.0f)) {
                std::this_thread::sleep_for(timing.poll);
                const double t = std::chrono::duration<double>(Clock::now() - started).count();
                const double settle = std::chrono::duration<double>(timing.settle_time).count();
                // After one settle_time about 63% of the share is used: with a share of 0.05,
                // progress goes from 0.95 to about 0.982.
                task->raise_progress(static_cast<float>(base + timing.install_share * (1.0 - std::exp(-t / settle))));
            }
        });
    } catch (...) {
    }
    bool installed = nothing_to_detect;
    if (result) {
        auto session = c.doc->session.lock();
        zandrel_vocrest_commands::CmdResult<zandrel_vocrest_json::Value> outcome = zandrel_vocrest_json::Value();
        const auto* source = session->document.source(result->first.source);
        // Mode 0 is a newly imported source, 1 a source whose audio was replaced, 2 a new
        // detection on request. Only mode 0 keeps an analysis the source has gained meanwhile and
        // drops the new result, yet still counts as installed.
        if (mode == 0 && source != nullptr && source->analysis) {
            installed = true;
        } else {
            outcome = mode == 2 ? cmd_source::install_detection(*session, result->first, std::move(result->second))
                                : cmd_source::install_first_detection(*session, result->first, std::move(result->second));
            if (outcome) installed = true;
            else trace("detection not installed: " + outcome.error().text());
        }
    }
    // Runs after the session lock has been released, and even if nothing was installed. A failed
    // render is traced but does not change the answer.
    try {
        render::render_and_publish(c);
    } catch (...) {
        trace("render after the analysis failed");
    }
    // The ticker reads this function's locals by reference, so it has to end before the return.
    // Stopping it here also keeps it from touching the progress after finish has set it to 1.
    if (ticker) ticker->stop_and_wait();
    return installed;
}

// The phase is set last, after the content mark and the full progress, so the final phase is not
// announced ahead of them.
void finish(SourceTask& task, Phase phase) {
    mark_content_changed(task);
    task.set_progress(1.0f);
    task.set_phase(phase);
}

// Prepares a job under the session lock, releases that lock for the long detection, and takes it
// again in install_and_render. A job that cannot be prepared ends as failed.
void redetect(DocumentController& c, RedetectJob job) {
    SourceTask& task = *job.task;
    task.set_phase(Phase::detecting);
    std::optional<cmd_source::DetectJob> prepared;
    {
        auto session = c.doc->session.lock();
        auto made = cmd_source::detect_job(*session, job.source, algorithm_of(job.algorithm));
        if (made) prepared.emplace(std::move(*made));
    }
    std::optional<Finished> result;
    if (prepared) result = detect_on_own_thread(c, job.task, std::move(*prepared), 0.0f);
    // Checked before installing, so the result of a cancelled detection is thrown away and the
    // session keeps its present analysis.
    if (task.cancelled()) {
        task.set_phase(Phase::cancelled);
        return;
    }
    // Without a result the second half is not evaluated, so nothing is installed or rendered.
    const bool installed = result && install_and_render(c, job.task, std::move(result), false, 2);
    c.doc->edited.store(true);
    finish(task, installed ? Phase::done : Phase::failed);
}

// A cancel takes precedence: if the task is cancelled, the phase is cancelled and not failed, even
// when the host's read failed as well.
void ended_while_reading(const AnalyzeJob& job, SourceTask& task) {
    const Phase phase = task.cancelled() ? Phase::cancelled : Phase::failed;
    trace("analysis of " + job.name + " ended while reading: " + phase_name(phase));
    finish(task, phase);
}

void analyze(DocumentController& c, AnalyzeJob job) {
    SourceTask& task = *job.task;
    // A job cancelled while it was still queued stops here, before the host is asked for any
    // samples.
    if (task.cancelled()) {
        task.set_phase(Phase::cancelled);
        return;
    }
    task.set_phase(Phase::reading);
    const AnalysisTiming timing = c.doc->timing;
    // This copy is compared with the task's current reader before each block, which shows whether
    // the reader has been released or replaced.
    std::optional<Ref> reader;
    {
        std::lock_guard lock(task.reader_lock);
        reader = task.reader;
    }
    const AudioAccessControllerInterface* table = c.audio_access();
    // The host states the size of its table. Checking it first keeps the code from reading a
    // member beyond the end of a shorter table.
    const bool readable = table != nullptr &&
                          covers(table->structSize, offsetof(AudioAccessControllerInterface, readAudioSamples)) &&
                          table->readAudioSamples != nullptr;
    // A rate the document cannot take, or a channel count no buffer should be made for, fails
    // the job before anything is allocated.
    const bool sane = std::isfinite(job.sample_rate) && job.sample_rate >= 1.0 && job.channel_count <= max_channels;
    if (!reader || job.sample_count < 1 || job.channel_count == 0 || !readable || !sane) {
        if (!sane) trace("analysis of " + job.name + ": unusable host properties");
        ended_while_reading(job, task);
        return;
    }
    auto channels = std::make_shared<Channels>();
    try {
        // One buffer per channel, each as long as the whole source, so a long source can fail here
        // for lack of memory.
        channels->assign(job.channel_count, std::vector<float>(static_cast<std::size_t>(job.sample_count), 0.0f));
    } catch (const std::bad_alloc&) {
        trace("analysis of " + job.name + ": no memory for " + std::to_string(job.sample_count) + " samples");
        ended_while_reading(job, task);
        return;
    } catch (const std::length_error&) {
        // Thrown when the requested length is more than a vector can ever hold, as opposed to
        // memory running out.
        ended_while_reading(job, task);
        return;
    }
    std::vector<void*> destinations(job.channel_count);
    // At least one sample per block: with 0 the position would never advance and the loop would
    // not end.
    const std::int64_t block = static_cast<std::int64_t>(std::max<std::uint64_t>(timing.read_block, 1));
    for (std::int64_t pos = 0; pos < job.sample_count;) {
        // The last block may be shorter: 10000 samples in blocks of 4096 are read as 4096, 4096
        // and 1808.
        const std::int64_t n = std::min(job.sample_count - pos, block);
        for (std::size_t ch = 0; ch < destinations.size(); ++ch) destinations[ch] = (*channels)[ch].data() + pos;
        Bool ok = kFalse;
        {
            // Held over both the checks and the host's read, so no read is under way while another
            // thread holds this lock.
            std::lock_guard lock(task.read_lock);
            // A reader released (or replaced by a later queuing) is never read again, even when
            // a new queuing cleared the cancel flag in between.
            bool same_reader = false;
            {
                std::lock_guard current(task.reader_lock);
                same_reader = task.reader && *task.reader == *reader;
            }
            if (task.cancelled()) {
                ended_while_reading(job, task);
                return;
            }
            if (!same_reader) {
                // Queued again meanwhile: a later job owns the task, its state is left to it.
                trace("analysis of " + job.name + " ended while reading: its reader was released");
                return;
            }
            ok = table->readAudioSamples(c.host.audioAccessControllerHostRef, *reader, pos, n, destinations.data());
        }
        task.reads.fetch_add(1);
        if (ok == 0) {
            ended_while_reading(job, task);
            return;
        }
        pos += n;
        // Reading fills only its own share of the progress: halfway through, with a read_share of
        // 0.4, the value is 0.2.
        const float share = static_cast<float>(pos) * timing.read_share / static_cast<float>(job.sample_count);
        task.set_progress(std::clamp(share, 0.0f, 1.0f));
    }
    zandrel_vocrest_model::AudioBuffer audio;
    // Copied, not moved, because the same buffers are shared through raw_audio below while this
    // copy goes into the session.
    audio.channels = *channels;
    audio.sample_rate = rate_as_u32(job.sample_rate);
    {
        std::lock_guard lock(task.raw_lock);
        task.raw_audio = channels;
    }
    task.set_phase(Phase::detecting);
    render::publish(c, false);

    bool prepared = true;
    bool nothing_to_detect = false;
    std::optional<cmd_source::DetectJob> detect;
    // An id means that the session already has this source, so only its audio is replaced. Without
    // one the source is imported and gets its id below.
    std::optional<std::uint32_t> id = job.session_source;
    {
        auto session = c.doc->session.lock();
        if (id) {
            if (auto replaced = cmd_source::replace_source_audio(*session, *id, std::move(audio)); !replaced) {
                prepared = false;
            } else if (auto made = cmd_source::detect_job(*session, *id, std::nullopt); made) {
                detect.emplace(std::move(*made));
            } else {
                prepared = false;
            }
        } else {
            // Copied out, so restored_lock can be released before the session is changed.
            std::optional<zandrel_vocrest_model::Source> archived;
            {
                std::lock_guard lock(c.doc->restored_lock);
                if (c.doc->restored) {
                    for (const auto& source : c.doc->restored->sources) {
                        if (source.path == job.persistent_id) {
                            archived = source;
                            break;
                        }
                    }
                }
            }
            trace("import " + job.name + " key=" + job.persistent_id + " restored=" + (archived ? "true" : "false"));
            auto added = cmd_source::add_buffer_source_undetected(
                *session, cmd_source::BufferSource{job.name, job.persistent_id, std::move(audio), 0, std::nullopt});
            if (!added) {
                prepared = false;
            } else {
                id = *added;
                // An archived source brings its analysis back with it, so a detection is not
                // needed.
                if (archived) {
                    adopt_archived_source(*session, *id, *archived);
                    nothing_to_detect = true;
                } else if (auto made = cmd_source::first_detect_job(*session, *id, std::nullopt); made) {
                    detect.emplace(std::move(*made));
                } else {
                    // For a fresh import, having no detection job is a valid outcome and still
                    // leads to done. For a source whose audio was replaced, it is a failure.
                    nothing_to_detect = true;
                }
            }
        }
    }
    if (!prepared) {
        finish(task, Phase::failed);
        return;
    }
    {
        // Matched by task, because the host may have destroyed the source meanwhile; then nothing
        // is written. The id is stored before the detection, so it is kept even if that is
        // cancelled.
        std::lock_guard lock(c.graph_lock);
        for (const auto& source : c.graph.sources)
            if (source->task == job.task) source->session_source = id;
    }
    c.doc->context_dirty.store(true);
    std::optional<Finished> result;
    if (detect) result = detect_on_own_thread(c, job.task, std::move(*detect), timing.read_share);
    if (task.cancelled()) {
        // The new audio is in the session but has no matching detection, so the source stays
        // marked as changed.
        task.signal_changed.store(true);
        task.set_phase(Phase::cancelled);
        return;
    }
    const bool installed = install_and_render(c, job.task, std::move(result), nothing_to_detect || !detect,
                                              job.session_source ? 1 : 0);
    {
        // Released only after the render has been attempted, so the raw samples remain available
        // during the detection and the installation.
        std::lock_guard lock(task.raw_lock);
        task.raw_audio.reset();
    }
    task.signal_changed.store(false);
    c.doc->edited.store(true);
    finish(task, installed ? Phase::done : Phase::failed);
    trace("analysis of " + job.name + " done ok=" + (installed ? "true" : "false"));
}

}  // namespace

// Runs one job on the calling thread. Render requests collapse: exchange takes the request, so of
// two queued render jobs the second does nothing unless a new request has come in since the first.
void run_job(DocumentController& c, Job job) {
    if (std::holds_alternative<RenderJob>(job)) {
        if (c.doc->worker.render_requested().exchange(false)) render::render_and_publish(c);
    } else if (auto* redo = std::get_if<RedetectJob>(&job)) {
        redetect(c, std::move(*redo));
    } else {
        analyze(c, std::move(std::get<AnalyzeJob>(job)));
    }
}

}  // namespace zandrel_vocrest_ara::analysis
