#include "zandrel_vocrest_ui/background.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include "zandrel_vocrest_commands/detect_job.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/side_thread.h"
#include "zandrel_vocrest_math/text.h"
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
    DetectJob job;
    zandrel_vocrest_commands::cmd_source::Detection detection;
};

struct Running::Shared {
    std::atomic<float> progress{0.0f};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    std::optional<Outcome> outcome;   // written by the thread before `finished`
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

Running Running::start(DetectJob job, std::string label) {
    Running record;
    record.label_ = std::move(label);
    record.thread_ = std::make_unique<Thread>();
    record.thread_->shared = record.shared_;
    auto body = [shared = record.shared_, job = std::make_shared<DetectJob>(std::move(job))]() {
        FinishedOnExit exit{shared->finished};
        try {
            zandrel_vocrest_math::ProgressFn progress = [&shared = *shared](float fraction) {
                shared.progress.store(fraction, std::memory_order_relaxed);
                return !shared.cancelled.load(std::memory_order_relaxed);
            };
            auto detection = job->run(progress);
            if (detection) shared->outcome.emplace(Outcome{std::move(*job), std::move(*detection)});
        } catch (...) {
            shared->outcome.reset();   // ended abnormally: dropped without a message
        }
    };
    bool started = false;
    try {
        started = zandrel_vocrest_math::side_thread_detail::start(record.thread_->thread, std::move(body),
                                                                  "zandrel-vocrest-detect");
    } catch (...) {
        started = false;
    }
    if (!started) {
        record.thread_.reset();
        record.shared_->finished.store(true, std::memory_order_release);
    }
    return record;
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

PollResult poll(std::vector<Running>& running, SessionMutex session_mutex, Session& session) {
    PollResult result;
    for (std::size_t i = 0; i < running.size();) {
        if (!running[i].finished()) {
            ++i;
            continue;
        }
        Running entry = std::move(running[i]);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        auto outcome = entry.take();
        if (!outcome || entry.cancelled()) continue;
        std::lock_guard lock(session_mutex);
        auto installed = cmd_source::install_detection(session, outcome->job, std::move(outcome->detection));
        if (!installed) {
            usage::count_command_failure("source.import", installed.error());
            result.messages.push_back("detection of " + entry.label() + ": " + installed.error().text());
            continue;
        }
        result.installed = true;
        write_sidecar(session, outcome->job.source);
        const auto& value = *installed;
        if (value.is_object() && value.contains("warning") && value["warning"].is_string() &&
            !value["warning"].as_string().empty())
            result.messages.push_back("detection of " + entry.label() + ": " + value["warning"].as_string());
    }
    return result;
}

void show(toolkit::Area& area, std::vector<Running>& running, const style::Palette& palette) {
    if (running.empty()) return;
    const toolkit::Font font = style::text_style(style::TextStyle::body);
    for (Running& entry : running) {
        const auto percent = zandrel_vocrest_math::numeric::round_to<std::int64_t>(100.0 * entry.fraction());
        const std::string text = "Detecting " + entry.label() + ": " + std::to_string(percent) + "%";
        widgets::label(area, text, font, palette.text_muted);
        if (widgets::pill_key(area, "Cancel Detection", "Cancel Detection", {.height = 18.0f}, palette).clicked)
            entry.cancel();
    }
    area.ui().repaint().after(std::chrono::milliseconds(100));
}

std::string label_of(std::string_view path) {
    return zandrel_vocrest_math::text::utf8_or_replaced(std::filesystem::path(path).filename().string());
}

}  // namespace zandrel_vocrest_ui::background
