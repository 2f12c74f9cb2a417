#include "zandrel_vocrest_ui/background.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include "zandrel_vocrest_commands/cmd_source.h"
#include "zandrel_vocrest_commands/detect_job.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/side_thread.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_ui/usage.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::background {
namespace {

namespace cmd_source = zandrel_vocrest_commands::cmd_source;

// Sets `finished` when the thread's body is left, however it is left.
struct FinishedOnExit {
    std::atomic<bool>& finished;
    ~FinishedOnExit() { finished.store(true, std::memory_order_release); }
};

}  // namespace

struct Running::Outcome {
    // A detection: its job and what it found.
    std::optional<DetectJob> job;
    std::optional<zandrel_vocrest_commands::cmd_source::Detection> detection;
    // An import: the take read, or why it could not be.
    std::shared_ptr<cmd_source::ReadTake> take;
    std::optional<zandrel_vocrest_commands::CmdError> error;
};

struct Running::Shared {
    std::atomic<float> progress{0.0f};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    std::optional<Outcome> outcome;   // written by the thread before `finished`

    zandrel_vocrest_math::ProgressFn reporter() {
        return [this](float fraction) {
            progress.store(fraction, std::memory_order_relaxed);
            return !cancelled.load(std::memory_order_relaxed);
        };
    }
};

struct Running::Thread {
    std::thread thread;
    std::shared_ptr<Shared> shared;
    Thread() = default;
    Thread(Thread&&) = delete;
    ~Thread();
};

Running::Running() : shared_(std::make_shared<Shared>()) {}
Running::Running(Running&&) noexcept = default;
Running& Running::operator=(Running&&) noexcept = default;
Running::~Running() = default;

void Running::cancel() { shared_->cancelled.store(true, std::memory_order_relaxed); }
bool Running::cancelled() const { return shared_->cancelled.load(std::memory_order_relaxed); }
float Running::fraction() const { return shared_->progress.load(std::memory_order_relaxed); }
bool Running::finished() const { return shared_->finished.load(std::memory_order_acquire); }

Running::Thread::~Thread() {
    if (!thread.joinable()) return;
    shared->cancelled.store(true, std::memory_order_relaxed);
    thread.join();
}

Running Running::launch(std::string label, std::function<void(Shared&)> work, const char* thread_name,
                        std::optional<Outcome> no_thread) {
    Running record;
    record.label_ = std::move(label);
    record.thread_ = std::make_unique<Thread>();
    record.thread_->shared = record.shared_;
    auto body = [shared = record.shared_, work = std::move(work)]() {
        FinishedOnExit exit{shared->finished};
        try {
            work(*shared);
        } catch (...) {
            shared->outcome.reset();   // ended abnormally: dropped without a message
        }
    };
    bool started = false;
    try {
        started = zandrel_vocrest_math::side_thread_detail::start(record.thread_->thread, std::move(body), thread_name);
    } catch (...) {
        started = false;
    }
    if (!started) {
        record.thread_.reset();
        record.shared_->outcome = std::move(no_thread);
        record.shared_->finished.store(true, std::memory_order_release);
    }
    return record;
}

Running Running::start(DetectJob job, std::string label) {
    auto work = [job = std::make_shared<DetectJob>(std::move(job))](Shared& shared) {
        zandrel_vocrest_math::ProgressFn progress = shared.reporter();
        auto detection = job->run(progress);
        if (detection) shared.outcome.emplace(Outcome{std::move(*job), std::move(*detection), nullptr, std::nullopt});
    };
    return launch(std::move(label), std::move(work), "zandrel-vocrest-detect", std::nullopt);
}

Running Running::start_import(ImportRequest request, std::string label) {
    auto work = [path = request.path, rate = request.rate](Shared& shared) {
        zandrel_vocrest_math::ProgressFn progress = shared.reporter();
        auto read = cmd_source::read_take(path, rate, progress);
        Outcome outcome;
        if (read)
            outcome.take = std::make_shared<cmd_source::ReadTake>(std::move(*read));
        else
            outcome.error = std::move(read).error();
        shared.outcome.emplace(std::move(outcome));
    };
    Outcome no_thread;
    no_thread.error = zandrel_vocrest_commands::CmdError::failed("no thread could be started to read " + request.path);
    Running record = launch(std::move(label), std::move(work), "zandrel-vocrest-read", std::move(no_thread));
    record.import_ = std::move(request);
    return record;
}

ImportRequest import_request(const Session& session, zandrel_vocrest_json::Value args) {
    ImportRequest request;
    if (!args.is_object()) args = zandrel_vocrest_json::Value::object({});
    if (args.contains("path") && args["path"].is_string()) request.path = args["path"].as_string();
    if (args.contains("algorithm") && args["algorithm"].is_string())
        request.algorithm = zandrel_vocrest_model::parse_algorithm(args["algorithm"].as_string());
    request.detect = !(args.contains("no_detect") && args["no_detect"].is_bool() && args["no_detect"].as_bool());
    args["no_detect"] = true;
    request.args = std::move(args);
    const auto& document = session.document;
    if (!document.sources.empty() || !document.tracks.empty()) request.rate = document.sample_rate;
    return request;
}

std::optional<Running::Outcome> Running::take() {
    if (thread_ && thread_->thread.joinable()) thread_->thread.join();
    thread_.reset();
    return std::exchange(shared_->outcome, std::nullopt);
}

zandrel_vocrest_commands::CmdResult<Running> start_detection(const Session& session, std::uint32_t source,
                                                             std::optional<zandrel_vocrest_model::Algorithm> algorithm,
                                                             std::string label) {
    auto job = cmd_source::detect_job(session, source, algorithm);
    if (!job) return zandrel_vocrest_commands::cmd_fail(std::move(job).error());
    return Running::start(std::move(*job), std::move(label));
}

void write_sidecar(Session& session, std::uint32_t source) {
    (void)zandrel_vocrest_commands::registry::execute(session, "source.save_assignment",
                                                      zandrel_vocrest_json::Value::object({{"source", source}}));
}

PollResult poll(std::vector<Running>& running, SessionMutex session_mutex, Session& session, std::uint64_t live_tab) {
    PollResult result;
    std::vector<Running> started;   // the detections of the imports placed now
    for (std::size_t i = 0; i < running.size();) {
        if (!running[i].finished()) {
            ++i;
            continue;
        }
        Running entry = std::move(running[i]);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        auto outcome = entry.take();
        if (!outcome || entry.cancelled()) continue;
        if (entry.importing()) {
            ImportRequest request = *entry.import_request();
            auto fail = [&](const zandrel_vocrest_commands::CmdError& error) {
                usage::count_command_failure("source.import", error);
                result.messages.push_back("source.import: " + error.text());
                result.failures.emplace_back(request.path, error.text());
            };
            if (outcome->error) {
                fail(*outcome->error);
                continue;
            }
            // The audio belongs to the project it was asked for, not to whichever tab is open now.
            if (request.tab != live_tab) {
                fail(zandrel_vocrest_commands::CmdError::failed(
                    request.path + ": not imported: its project tab was left while the file was read"));
                continue;
            }
            std::lock_guard lock(session_mutex);
            auto placed = zandrel_vocrest_commands::registry::run(session, cmd_source::import_read(outcome->take),
                                                                  std::move(request.args));
            if (!placed) {
                fail(placed.error());
                continue;
            }
            result.installed = true;
            const auto& value = *placed;
            if (value.is_object() && value.contains("warning") && value["warning"].is_string())
                result.messages.push_back("source.import: " + value["warning"].as_string());
            const bool names_source = value.is_object() && value.contains("source") && value["source"].is_integer() &&
                                      value["source"].as_i64() >= 0 && value["source"].as_u64() <= UINT32_MAX;
            if (!request.detect || !names_source) continue;
            auto detection = start_detection(session, static_cast<std::uint32_t>(value["source"].as_u64()),
                                             request.algorithm, entry.label());
            if (detection) {
                started.push_back(std::move(*detection));
            } else {
                usage::count_command_failure("source.import", detection.error());
                result.messages.push_back("detection: " + detection.error().text());
            }
            continue;
        }
        std::lock_guard lock(session_mutex);
        auto installed = cmd_source::install_detection(session, *outcome->job, std::move(*outcome->detection));
        if (!installed) {
            usage::count_command_failure("source.import", installed.error());
            result.messages.push_back("detection of " + entry.label() + ": " + installed.error().text());
            continue;
        }
        result.installed = true;
        write_sidecar(session, outcome->job->source);
        const auto& value = *installed;
        if (value.is_object() && value.contains("warning") && value["warning"].is_string() &&
            !value["warning"].as_string().empty())
            result.messages.push_back("detection of " + entry.label() + ": " + value["warning"].as_string());
    }
    for (Running& detection : started) running.push_back(std::move(detection));
    return result;
}

void show(toolkit::Area& area, std::vector<Running>& running, const style::Palette& palette) {
    if (running.empty()) return;
    const toolkit::Font font = style::text_style(style::TextStyle::body);
    for (Running& entry : running) {
        const std::string percent =
            std::to_string(zandrel_vocrest_math::numeric::round_to<std::int64_t>(100.0 * entry.fraction())) + "%";
        const bool importing = entry.importing();
        const std::string text =
            importing ? "Importing " + entry.label() + "... " + percent : "Detecting " + entry.label() + ": " + percent;
        const char* key = importing ? "Cancel Import" : "Cancel Detection";
        widgets::label(area, text, font, palette.text_muted);
        if (widgets::pill_key(area, key, key, {.height = 18.0f}, palette).clicked) entry.cancel();
    }
    area.ui().repaint().after(std::chrono::milliseconds(100));
}

std::string label_of(std::string_view path) {
    return zandrel_vocrest_math::text::utf8_or_replaced(std::filesystem::path(path).filename().string());
}

}  // namespace zandrel_vocrest_ui::background
