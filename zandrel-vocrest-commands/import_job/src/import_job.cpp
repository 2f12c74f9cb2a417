/*
 * Carries out file reads and detections as one Job type, whose State holds either a reading or a
 * detecting side thread. An import goes from import_request through Job::read and take_read to
 * place; the source id that place returns can then go through Job::detect and take_detection to
 * install. Owner and thread share just a cancel flag and a progress fraction, both atomics, while
 * the session is touched only by the calls outside the thread's work. Placing and saving go
 * through the command registry.
 */
#include "zandrel_vocrest_commands/import_job.h"

#include <atomic>
#include <chrono>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_math/side_thread.h"

namespace zandrel_vocrest_commands::import_job {
namespace {

using zandrel_vocrest_math::ProgressFn;
using zandrel_vocrest_math::SideThread;

// The work's progress: its fraction recorded for the owner, "stop" once the owner cancelled.
ProgressFn watched(ProgressFn& progress, std::shared_ptr<std::atomic<bool>> cancelled,
                   std::shared_ptr<std::atomic<float>> fraction) {
    // Holds `progress` by reference, so the returned function must not outlive it. The thread's
    // own progress is called even after a cancel, and either side can stop the work. Relaxed order
    // is enough because neither atomic guards other data.
    return [&progress, cancelled = std::move(cancelled), fraction = std::move(fraction)](float done) {
        fraction->store(done, std::memory_order_relaxed);
        return progress(done) && !cancelled->load(std::memory_order_relaxed);
    };
}

}  // namespace

struct Job::State {
    // Shared with the thread's lambda, so these stay valid at one address while the owning Job is
    // moved about.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<float>> fraction = std::make_shared<std::atomic<float>>(0.0f);
    std::optional<ImportRequest> request;
    std::shared_ptr<const DetectJob> job;
    std::unique_ptr<SideThread<CmdResult<ReadTake>>> reading;
    std::unique_ptr<SideThread<std::optional<Detection>>> detecting;

    // A destructor's body runs before its members are destroyed, so the flag is set by the time
    // either thread object goes.
    ~State() {
        // Asked to stop first, so that the side thread's destructor waits for a short stop.
        cancelled->store(true, std::memory_order_relaxed);
    }
};

Job::Job(std::unique_ptr<State> state) : state_(std::move(state)) {}
Job::Job(Job&&) noexcept = default;
// Assigning over a Job destroys its old State, which cancels work still running there and waits
// for it.
Job& Job::operator=(Job&&) noexcept = default;
Job::~Job() = default;

Job Job::read(ImportRequest request) {
    auto state = std::make_unique<State>();
    // The lambda copies path and rate because the request itself is moved into the state further
    // down.
    state->reading = std::make_unique<SideThread<CmdResult<ReadTake>>>(
        [path = request.path, rate = request.rate, cancelled = state->cancelled,
         fraction = state->fraction](ProgressFn& progress) {
            ProgressFn asked = watched(progress, cancelled, fraction);
            return cmd_source::read_take(path, rate, asked);
        },
        "zandrel-vocrest-read");
    state->request = std::move(request);
    return Job(std::move(state));
}

CmdResult<Job> Job::detect(const Session& session, std::uint32_t source,
                           std::optional<zandrel_vocrest_model::Algorithm> algorithm) {
    // Preparation reads the session here, on the caller's thread; the lambda below captures the
    // prepared job and no session.
    auto prepared = cmd_source::detect_job(session, source, algorithm);
    if (!prepared) return cmd_fail(std::move(prepared).error());
    auto state = std::make_unique<State>();
    state->job = std::make_shared<const DetectJob>(std::move(*prepared));
    state->detecting = std::make_unique<SideThread<std::optional<Detection>>>(
        [job = state->job, cancelled = state->cancelled, fraction = state->fraction](ProgressFn& progress) {
            ProgressFn asked = watched(progress, cancelled, fraction);
            auto found = job->run(asked);
            return found ? std::optional<Detection>(std::move(*found)) : std::nullopt;
        },
        "zandrel-vocrest-detect");
    return Job(std::move(state));
}

ImportRequest import_request(const Session& session, Value args) {
    ImportRequest request;
    if (!args.is_object()) args = Value::object({});
    if (args.contains("path") && args["path"].is_string()) request.path = args["path"].as_string();
    if (args.contains("algorithm") && args["algorithm"].is_string())
        request.algorithm = zandrel_vocrest_model::parse_algorithm(args["algorithm"].as_string());
    // Must be read before the next line overwrites it, or no import would be detected. Only a
    // boolean true turns detection off; a number 1 leaves it on.
    request.detect = !(args.contains("no_detect") && args["no_detect"].is_bool() && args["no_detect"].as_bool());
    // Placing must not detect as well, since detection runs as a Job of its own.
    args["no_detect"] = true;
    request.args = std::move(args);
    const auto& document = session.document;
    // Left unset for a document without sources and tracks.
    if (!document.sources.empty() || !document.tracks.empty()) request.rate = document.sample_rate;
    return request;
}

// Turns false once take_read has moved the read out; request() still tells a read from a detection
// after that.
bool Job::importing() const { return state_->reading != nullptr; }
const std::optional<ImportRequest>& Job::request() const { return state_->request; }
void Job::cancel() { state_->cancelled->store(true, std::memory_order_relaxed); }
bool Job::cancelled() const { return state_->cancelled->load(std::memory_order_relaxed); }
float Job::fraction() const { return state_->fraction->load(std::memory_order_relaxed); }

bool Job::finished() const {
    // A wait of zero length only polls, so an owner can ask repeatedly without blocking.
    constexpr std::chrono::milliseconds now{0};
    if (state_->reading) return state_->reading->wait_for(now);
    if (state_->detecting) return state_->detecting->wait_for(now);
    return true;
}

CmdResult<std::shared_ptr<ReadTake>> Job::take_read() {
    // Moving the pointer out first makes a second call, or a call on a detection, end in the error
    // below.
    auto reading = std::move(state_->reading);
    if (!reading) return cmd_fail(CmdError::failed("no read to take"));
    try {
        auto read = reading->collect();
        // The flag is looked at after collecting, so a read that completed is still discarded if a
        // cancel came in meanwhile. The outer result must be tested before the inner one is
        // reached.
        if (!read || cancelled()) return cmd_fail(CmdError::failed("cancelled"));
        if (!*read) return cmd_fail(std::move(*read).error());
        return std::make_shared<ReadTake>(std::move(**read));
    } catch (...) {
        return cmd_fail(CmdError::failed("out of memory"));
    }
}

std::optional<Detection> Job::take_detection() {
    auto detecting = std::move(state_->detecting);
    if (!detecting) return std::nullopt;
    try {
        auto found = detecting->collect();
        if (!found || cancelled()) return std::nullopt;
        return std::move(*found);
    } catch (...) {
        return std::nullopt;   // ended abnormally: dropped without a message
    }
}

// Needs a Job made by detect, since a read leaves this pointer null. It outlasts take_detection,
// so install can still be given the job.
const DetectJob& Job::detect_job() const { return *state_->job; }

CmdResult<Placed> place(Session& session, std::shared_ptr<ReadTake> take, const ImportRequest& request) {
    auto placed = registry::run(session, cmd_source::import_read(std::move(take)), request.args);
    if (!placed) return cmd_fail(std::move(placed).error());
    registry::Answer answer = registry::answer_of(*placed);
    Placed result;
    result.warning = std::move(answer.warning);
    result.source = answer.source;
    return result;
}

CmdResult<Installed> install(Session& session, const DetectJob& job, Detection detection) {
    auto installed = cmd_source::install_detection(session, job, std::move(detection));
    if (!installed) return cmd_fail(std::move(installed).error());
    // Reached only once the installation succeeded, and its outcome does not alter the result
    // returned.
    write_sidecar(session, job.source);
    return Installed{job.source, registry::answer_of(*installed).warning};
}

void write_sidecar(Session& session, std::uint32_t source) {
    (void)registry::execute(session, "source.save_assignment", Value::object({{"source", source}}));
}

}  // namespace zandrel_vocrest_commands::import_job
