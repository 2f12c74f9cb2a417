#include "zandrel_vocrest_commands/detect_job.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zandrel_vocrest_analysis/detect_config.h"
#include "zandrel_vocrest_analysis/detect_beats.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_math/side_thread.h"

namespace zandrel_vocrest_commands::cmd_source {

namespace json = zandrel_vocrest_json;
using zandrel_vocrest_model::SharedAnalysis;
using zandrel_vocrest_model::SharedAudioBuffer;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::optional<zandrel_vocrest_model::Beats> beats_of(const zandrel_vocrest_model::AudioBuffer& audio,
                                                     const zandrel_vocrest_model::Analysis& analysis,
                                                     const zandrel_vocrest_analysis::DetectConfig& config) {
    const auto mono = audio.mid();
    return zandrel_vocrest_analysis::detect_beats(mono.samples(), audio.sample_rate, analysis.events, config);
}

}  // namespace

zandrel_vocrest_math::Result<Detection, zandrel_vocrest_math::Cancelled> DetectJob::run(
    zandrel_vocrest_math::ProgressFn& progress,
    std::function<void(std::span<const zandrel_vocrest_model::Event>)> onsets_found,
    std::function<void(std::span<const zandrel_vocrest_model::Note>)> notes_found) const {
    // What the detection frees is not held in the heap for its next buffers: of a long take,
    // every thread's heap would stay at its largest, stage after stage, and the peak would
    // hold them all (tens of megabytes at 30 minutes), for no CPU time measured.
    const auto mono = audio->mid();
    zandrel_vocrest_analysis::DetectionRequest request;
    request.samples = mono.samples();
    request.sample_rate = audio->sample_rate;
    request.algorithm = algorithm;
    request.params = params ? &*params : nullptr;
    request.reference_hz = reference_pitch;
    request.config = &config;
    request.onsets_found = std::move(onsets_found);
    request.notes_found = std::move(notes_found);
    std::uint64_t next_note_id = 0;
    return zandrel_vocrest_analysis::detect(request, next_note_id, progress);
}

std::optional<std::string> analysis_stamp(const Session& session) {
    if (session.document.rules < 7) return std::nullopt;
    return tuning_settings::hash_json(json::to_value(session.settings().detect));
}

CmdResult<DetectJob> job_with(const Session& session, const JobRequest& request) {
    SharedAudioBuffer audio = session.audio_of(request.source);
    if (!audio) return failed("source " + std::to_string(request.source) + " has no audio");
    DetectJob job;
    job.audio = std::move(audio);
    job.params = request.params;
    if (!job.params) {
        // The inspector settings of the present analysis carry over a re-detection with the
        // same or the automatic algorithm; another algorithm starts from its own defaults.
        const auto* source = session.document.source(request.source);
        if (source != nullptr && source->analysis &&
            (!request.algorithm || *request.algorithm == source->analysis->algorithm)) {
            job.params = source->analysis->params;
        }
    }
    job.reference_pitch = session.document.reference_pitch;
    job.config = session.settings().detect;
    job.stamp = analysis_stamp(session);
    job.source = request.source;
    job.algorithm = request.algorithm;
    return job;
}

CmdResult<DetectJob> detect_job(const Session& session, std::uint32_t source, std::optional<Algorithm> algorithm) {
    if (!algorithm) {
        if (const auto* present = session.document.source(source)) algorithm = present->algorithm;
    }
    return job_with(session, {.source = source, .algorithm = algorithm, .params = std::nullopt});
}

CmdResult<DetectJob> first_detect_job(const Session& session, std::uint32_t source,
                                      std::optional<Algorithm> algorithm) {
    return job_with(session, {.source = source, .algorithm = algorithm, .params = std::nullopt});
}

namespace {

// The checks of an installation, made before anything changes so that a refused result
// leaves the session exactly as it was (no ids spent, no remembered algorithm).
CmdResult<void> check_install(const Session& session, const DetectJob& job) {
    const auto held = session.audio.find(job.source);
    if (held == session.audio.end() || held->second != job.audio)
        return failed("the source changed while it was being detected");
    if (session.document.source(job.source) == nullptr)
        return invalid_args("no source " + std::to_string(job.source));
    return {};
}

Value install_checked(Session& session, const DetectJob& job, Detection detection) {
    auto& document = session.document;
    for (auto& note : detection.notes) note.id = document.take_note_id();
    for (auto& note : detection.potential_notes) note.id = document.take_note_id();
    if (job.stamp) {
        detection.analysis.version = 2;
        detection.analysis.settings_hash = *job.stamp;
    }
    std::vector<std::string> warnings = std::move(detection.warnings);
    const Algorithm algorithm = detection.analysis.algorithm;
    if (!job.algorithm) session.auto_algorithm = algorithm;

    auto& source = *document.source(job.source);
    source.algorithm = algorithm;
    const std::size_t note_count = detection.notes.size();
    source.notes = std::move(detection.notes);
    source.potential_notes = std::move(detection.potential_notes);
    source.analysis = zandrel_vocrest_model::share(std::move(detection.analysis));
    source.sort_notes();

    std::unordered_set<std::uint64_t> installed;
    for (const auto& note : source.notes) installed.insert(note.id);
    std::erase_if(document.selection, [&](std::uint64_t id) { return !installed.contains(id); });

    Value summary = Value::object({{"algorithm", std::string(zandrel_vocrest_model::json_name(algorithm))},
                                   {"automatic", !job.algorithm.has_value()},
                                   {"notes", note_count},
                                   {"source", job.source}});
    if (!warnings.empty()) {
        std::string joined;
        json::Array list;
        for (const auto& warning : warnings) {
            if (!joined.empty()) joined += ' ';
            joined += warning;
            list.push_back(Value(warning));
        }
        summary["warning"] = Value(std::move(joined));
        summary["warnings"] = Value(std::move(list));
    }
    return summary;
}

}  // namespace

CmdResult<Value> install(Session& session, const DetectJob& job, Detection detection) {
    auto checked = check_install(session, job);
    if (!checked) return cmd_fail(std::move(checked).error());
    return install_checked(session, job, std::move(detection));
}

CmdResult<Value> install_detection(Session& session, const DetectJob& job, Detection detection) {
    auto checked = check_install(session, job);
    if (!checked) return cmd_fail(std::move(checked).error());
    session.push_undo("source.detect");
    return install_checked(session, job, std::move(detection));
}

CmdResult<Value> install_first_detection(Session& session, const DetectJob& job, Detection detection) {
    return install(session, job, std::move(detection));
}

CmdResult<InstalledDetection> detect_deferring(Session& session, const DetectRequest& request) {
    auto job = job_with(session, {.source = request.source, .algorithm = request.algorithm, .params = request.params});
    if (!job) return cmd_fail(std::move(job).error());
    const bool defer = request.beats == BeatTiming::deferred;
    job->config.defer_beats = defer;

    // Deferred beats need only the audio and the onsets: they start on a thread of their own
    // when the detection hands over the onsets, beside the note stages, and feed the pending cell. The
    // work owns what it reads, as `finish_beats`'s does. Without a thread to be had they are
    // left to `finish_beats`.
    std::optional<BeatsSender> sender;
    std::optional<std::future<std::optional<zandrel_vocrest_model::Beats>>> receiver;
    std::shared_ptr<zandrel_vocrest_math::SideThread<void>> running;
    if (defer) {
        sender.emplace();
        receiver.emplace(sender->get_future());
    }
    std::function<void(std::span<const zandrel_vocrest_model::Event>)> start_beats;
    if (defer)
        start_beats = [&](std::span<const zandrel_vocrest_model::Event> onsets) {
            if (!sender || running) return;   // once
            zandrel_vocrest_model::Analysis onsets_only;
            onsets_only.events.assign(onsets.begin(), onsets.end());
            auto thread = std::make_shared<zandrel_vocrest_math::SideThread<void>>(
                [audio = job->audio, analysis = std::move(onsets_only), config = session.settings().detect,
                 beats = std::move(*sender)]() mutable { beats.set_value(beats_of(*audio, analysis, config)); });
            sender.reset();
            if (thread->on_own_thread()) {
                running = std::move(thread);
                return;
            }
            // No thread to be had: the work is dropped unrun (its sender with it) and a new
            // sender goes to `finish_beats`, which computes the beats itself.
            thread.reset();
            sender.emplace();
            receiver.emplace(sender->get_future());
        };

    const auto start = Clock::now();
    auto never = zandrel_vocrest_math::progress::never_cancels();
    auto detection = job->run(never, std::move(start_beats), request.notes_found);
    if (!detection) return failed("detection cancelled");

    if (defer) detection->analysis.beats = zandrel_vocrest_model::BeatsCell::pending(std::move(*receiver));
    auto summary = install(session, *job, std::move(*detection));
    if (!summary) return cmd_fail(std::move(summary).error());
    (*summary)["seconds"] = Value(seconds_since(start));
    return InstalledDetection{std::move(*summary), std::move(sender), std::move(running)};
}

CmdResult<Value> detect(Session& session, std::uint32_t source, std::optional<Algorithm> algorithm,
                        std::optional<AlgorithmParams> params) {
    auto installed = detect_deferring(
        session, {.source = source, .algorithm = algorithm, .params = std::move(params), .beats = BeatTiming::with_notes});
    if (!installed) return cmd_fail(std::move(installed).error());
    return std::move(installed->result);
}

void finish_beats(Session& session, std::uint32_t source, BeatsSender sender, BeatFinish where, Value& result) {
    const auto* found = session.document.source(source);
    SharedAudioBuffer audio = session.audio_of(source);
    if (found == nullptr || !found->analysis || !audio) {
        sender.set_value(std::nullopt);
        return;
    }
    SharedAnalysis analysis = found->analysis;

    // The work owns everything it reads (the thread may outlive the command and the session);
    // a cell whose every holder is gone by then simply never sees the value. What it throws on
    // its own thread (running out of memory) is dropped with the sender, which leaves the cell
    // without beats, as a failed detection does; on this thread it fails the command.
    using zandrel_vocrest_math::Place;
    zandrel_vocrest_math::SideThread<void> beats(
        [audio, analysis, config = session.settings().detect, sender = std::move(sender)]() mutable {
            sender.set_value(beats_of(*audio, *analysis, config));
        },
        {}, where == BeatFinish::background ? Place::own_thread : Place::caller);
    if (beats.on_own_thread()) {
        beats.detach();
        result["detection"]["beats"] = Value("background");
        return;
    }

    // In the foreground, or with no thread to be had.
    const double before = result["detection"]["seconds"].is_number() ? result["detection"]["seconds"].as_f64() : 0.0;
    const auto start = Clock::now();
    beats.detach();
    (void)analysis->beats.as_ref();   // the cell turns ready before the command returns
    result["detection"]["seconds"] = Value(before + seconds_since(start));
}

void finish_beats(Session& session, std::uint32_t source, InstalledDetection& detection, BeatFinish where,
                  Value& result) {
    if (detection.running_beats) {
        std::shared_ptr<zandrel_vocrest_math::SideThread<void>> running = std::move(detection.running_beats);
        if (where == BeatFinish::background) {
            running->detach();
            result["detection"]["beats"] = Value("background");
            return;
        }
        const double before = result["detection"]["seconds"].is_number() ? result["detection"]["seconds"].as_f64() : 0.0;
        const auto start = Clock::now();
        running->detach();
        if (const auto* found = session.document.source(source); found != nullptr && found->analysis)
            (void)found->analysis->beats.as_ref();   // the cell turns ready before the command returns
        result["detection"]["seconds"] = Value(before + seconds_since(start));
        return;
    }
    if (std::optional<BeatsSender> sender = std::move(detection.beats))
        finish_beats(session, source, std::move(*sender), where, result);
}

bool is_detected_origin(const Value& report) {
    const Value* origin = report.find("origin");
    return origin != nullptr && origin->is_string() && origin->as_string() == "detected";
}

}  // namespace zandrel_vocrest_commands::cmd_source
