#include "zandrel_vocrest_commands/detect_job.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zandrel_vocrest_analysis/detect_beats.h"
#include "zandrel_vocrest_json/record.h"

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
                                                     const tuning_settings::DetectConfig& config) {
    const auto mono = audio.mid();
    return zandrel_vocrest_analysis::detect_beats(mono.samples(), audio.sample_rate, analysis.events, config);
}

}  // namespace

std::optional<Detection> DetectJob::run(zandrel_vocrest_math::ProgressFn& progress) const {
    const auto mono = audio->mid();
    zandrel_vocrest_analysis::DetectionRequest request;
    request.samples = mono.samples();
    request.sample_rate = audio->sample_rate;
    request.algorithm = algorithm;
    request.params = params ? &*params : nullptr;
    request.reference_hz = reference_pitch;
    request.config = &config;
    std::uint64_t next_note_id = 0;
    return zandrel_vocrest_analysis::detect(request, next_note_id, progress);
}

std::optional<std::string> analysis_stamp(const Session& session) {
    if (session.document.rules < 7) return std::nullopt;
    return tuning_settings::hash_json(json::to_value(session.detect));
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
    job.config = session.detect;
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

    const auto start = Clock::now();
    auto never = zandrel_vocrest_math::progress::never_cancels();
    auto detection = job->run(never);
    if (!detection) return failed("detection cancelled");

    std::optional<BeatsSender> sender;
    if (defer) {
        sender.emplace();
        detection->analysis.beats = zandrel_vocrest_model::BeatsCell::pending(sender->get_future());
    }
    auto summary = install(session, *job, std::move(*detection));
    if (!summary) return cmd_fail(std::move(summary).error());
    (*summary)["seconds"] = Value(seconds_since(start));
    return InstalledDetection{std::move(*summary), std::move(sender)};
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
    tuning_settings::DetectConfig config = session.detect;

    if (where == BeatFinish::background) {
        try {
            // The thread owns everything it reads; a cell whose every holder is gone by then
            // simply never sees the value.
            std::thread([audio, analysis, config = std::move(config), sender = std::move(sender)]() mutable {
                // Nothing may leave the thread (it would end the process, a plug-in host with
                // it): running out of memory gives no beats, as a failed detection does.
                std::optional<zandrel_vocrest_model::Beats> beats;
                try {
                    beats = beats_of(*audio, *analysis, config);
                } catch (...) {
                    beats.reset();
                }
                sender.set_value(std::move(beats));
            }).detach();
            result["detection"]["beats"] = Value("background");
            return;
        } catch (const std::system_error&) {
            // No thread to be had: the lambda was never run and its capture is gone with the
            // sender inside it, so the cell already resolved to no beats; compute them here
            // and put them into a fresh ready cell instead.
            const double before = result["detection"]["seconds"].is_number() ? result["detection"]["seconds"].as_f64() : 0.0;
            const auto start = Clock::now();
            auto beats = beats_of(*audio, *analysis, session.detect);
            if (auto* still = session.document.source(source); still != nullptr && still->analysis == analysis)
                still->analysis_mut().beats = zandrel_vocrest_model::BeatsCell::ready(std::move(beats));
            result["detection"]["seconds"] = Value(before + seconds_since(start));
            return;
        }
    }

    const double before = result["detection"]["seconds"].is_number() ? result["detection"]["seconds"].as_f64() : 0.0;
    const auto start = Clock::now();
    sender.set_value(beats_of(*audio, *analysis, config));
    (void)analysis->beats.as_ref();   // the cell turns ready before the command returns
    result["detection"]["seconds"] = Value(before + seconds_since(start));
}

bool is_detected_origin(const Value& report) {
    const Value* origin = report.find("origin");
    return origin != nullptr && origin->is_string() && origin->as_string() == "detected";
}

}  // namespace zandrel_vocrest_commands::cmd_source
