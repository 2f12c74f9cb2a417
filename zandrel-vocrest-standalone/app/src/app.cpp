#include "zandrel_vocrest_standalone/app.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "zandrel_vocrest_commands/preferences.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_math/version.h"
#include "zandrel_vocrest_standalone/channel.h"
#include "zandrel_vocrest_standalone/window_icons.h"
#include "zandrel_vocrest_standalone/worker.h"
#include "zandrel_vocrest_telemetry/telemetry.h"
#include "zandrel_vocrest_ui/background.h"
#include "zandrel_vocrest_ui/ui.h"
#include "zandrel_vocrest_ui/updates.h"
#include "zandrel_vocrest_commands/usage.h"
#include "zandrel_vocrest_ui/window.h"

namespace zandrel_vocrest_standalone {

namespace registry = zandrel_vocrest_commands::registry;
using zandrel_vocrest_json::Value;

std::string version_line() {
    return "zandrel-vocrest-standalone " + std::string(zandrel_vocrest_math::version::number) + " (" +
           std::string(zandrel_vocrest_math::version::build_date) + ")";
}

std::string_view usage_text() {
    return "Usage: zandrel-vocrest-standalone [PROJECT_OR_AUDIO ...]\n"
           "   or: zandrel-vocrest-standalone --help | --version\n"
           "\n"
           "The editor in its own window: opens each .zandrel-vocrest project and imports each audio file,\n"
           "and plays and records through JACK or ALSA.\n"
           "\n"
           "Options:\n"
           "  -h, --help      this text\n"
           "  -V, --version   the version\n";
}

App::App(zandrel_vocrest_ui::EditorApp editor, StandaloneHost host, audio::Streams streams, audio::AudioSettings settings,
         audio::SharedRecorder recorder, std::vector<std::string> imports)
    : editor_(std::move(editor)), host_(std::move(host)), streams_(std::move(streams)),
      audio_settings_(std::move(settings)), recorder_(std::move(recorder)),
      opened_for_rate_(host_.player()->sample_rate.load(std::memory_order_relaxed)), imports_(std::move(imports)) {}

App::~App() {
    // The worker and the command channel stop at their next poll while the streams close.
    host_.player()->quit.store(true, std::memory_order_release);
    streams_.close();
}

void App::ui(zandrel_vocrest_ui::toolkit::Area& area) {
    auto& player = *host_.player();
    // A long take would keep the window from its first frame: the files wait for the second.
    const bool import_now = drawn_ && !imports_.empty();
    if (import_now) {
        const std::vector<std::string> paths = std::exchange(imports_, {});
        std::vector<std::string> failures;
        {
            std::lock_guard lock(player.session_mutex);
            failures = open_paths(player.session, paths, editor_.running);
        }
        if (editor_.status == importing_) editor_.status.clear();
        if (!failures.empty()) editor_.status = failures.front();
        zoom_pending_ = !editor_.running.empty();
        host_.changed();
    } else if (!drawn_ && !imports_.empty() && editor_.status.empty()) {
        importing_ = "Importing " + zandrel_vocrest_ui::background::label_of(imports_.front()) + "...";
        editor_.status = importing_;
    }
    editor_.ui(area, player.session_mutex, player.session, host_);
    // The view goes to the first source once its notes are in (its detection installed).
    if (zoom_pending_) {
        std::unique_lock lock(player.session_mutex);
        const auto& sources = player.session.document.sources;
        if (editor_.running.empty() || (!sources.empty() && !sources.front().notes.empty())) {
            zoom_pending_ = false;
            if (zoom_to_first_source(player.session)) {
                lock.unlock();
                host_.changed();
            }
        }
    }
    sync_audio();
    drawn_ = true;
    if (player.playing.load(std::memory_order_relaxed) || !imports_.empty()) area.ui().repaint().now();
}

bool App::outside_changed() {
    auto& player = *host_.player();
    zandrel_vocrest_ui::OutsideState now;
    now.revision = player.revision.load(std::memory_order_acquire);
    now.position = player.position.load(std::memory_order_relaxed);
    now.playing = player.playing.load(std::memory_order_relaxed);
    now.recording = player.recording.load(std::memory_order_relaxed);
    now.peaks = player.peaks.left() > 0.0f || player.peaks.right() > 0.0f;
    now.audio_status = player.audio_status_copy();
    now.commands = zandrel_vocrest_ui::OutsideState::commands_when_free(player.session_mutex, player.session, seen_.commands);
    return zandrel_vocrest_ui::OutsideState::changed(seen_, std::move(now));
}

bool App::sync_audio() {
    auto wanted = audio::AudioSettings::from_prefs(editor_.prefs_window.prefs);
    const std::uint64_t rate = host_.player()->sample_rate.load(std::memory_order_relaxed);
    if (wanted == audio_settings_ && rate == opened_for_rate_) return false;
    audio_settings_ = std::move(wanted);
    opened_for_rate_ = rate;
    streams_.close();
    streams_ = audio::start(host_.player(), recorder_, audio_settings_);
    return true;
}

std::string failure_text(std::string_view path, std::string_view error) {
    // Most errors of a file already name it.
    if (!path.empty() && error.find(path) != std::string_view::npos) return std::string(error);
    return std::string(path) + ": " + std::string(error);
}

bool is_project_path(std::string_view path) { return path.ends_with(".zandrel-vocrest"); }

std::vector<std::string> open_paths(zandrel_vocrest_commands::Session& session, const std::vector<std::string>& paths,
                                    std::vector<zandrel_vocrest_ui::background::Running>& running) {
    std::vector<std::string> failures;
    const auto fail = [&failures](const std::string& path, std::string_view error) {
        failures.push_back(failure_text(path, error));
        const std::string line = "zandrel-vocrest: " + failures.back() + "\n";
        std::fputs(line.c_str(), stderr);
    };
    for (const std::string& path : paths) {
        const bool project = is_project_path(path);
        Value args = Value::object({{"path", path}});
        if (!project) args["no_detect"] = true;
        auto result = registry::execute(session, project ? "file.open" : "source.import", std::move(args));
        if (!result) {
            fail(path, result.error().text());
            continue;
        }
        const Value& value = *result;
        if (project || !value.is_object() || !value.contains("source") || !value["source"].is_integer() ||
            value["source"].as_i64() < 0 || value["source"].as_u64() > UINT32_MAX)
            continue;
        auto started = zandrel_vocrest_ui::background::start_detection(
            session, static_cast<std::uint32_t>(value["source"].as_u64()), std::nullopt,
            zandrel_vocrest_ui::background::label_of(path));
        if (started)
            running.push_back(std::move(*started));
        else
            fail(path, "detection: " + started.error().text());
    }
    (void)zoom_to_first_source(session);
    return failures;
}

bool zoom_to_first_source(zandrel_vocrest_commands::Session& session) {
    if (session.document.sources.empty()) return false;
    const std::uint32_t first = session.document.sources.front().id;
    if (!registry::execute(session, "selection.set", Value::object({{"select", "source:" + std::to_string(first)}})))
        return false;
    const bool zoomed = static_cast<bool>(registry::execute(session, "view.zoom", Value::object({{"to_selection", true}})));
    (void)registry::execute(session, "selection.clear", Value::object({}));
    return zoomed;
}

int run(const std::vector<std::string>& arguments) {
    if (!arguments.empty() && (arguments.front() == "--version" || arguments.front() == "-V")) {
        std::printf("%s\n", version_line().c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (!arguments.empty() && (arguments.front() == "--help" || arguments.front() == "-h")) {
        std::fputs(std::string(usage_text()).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    auto session = zandrel_vocrest_commands::Session::make(zandrel_vocrest_commands::Session::default_sample_rate);
    // Projects open before the window (they are quick); audio is imported once it shows.
    std::vector<std::string> projects, imports;
    for (const std::string& path : arguments) (is_project_path(path) ? projects : imports).push_back(path);
    std::vector<zandrel_vocrest_ui::background::Running> no_detections;
    const std::vector<std::string> failures = open_paths(session, projects, no_detections);
    auto player = player::make_player(std::move(session));

    auto [recorder, recorder_worker] = zandrel_vocrest_engine::transfer::recorder(8, 64);
    if (!worker::spawn(worker::Worker{worker::recordings_folder(), player, std::move(recorder_worker)})) {
        std::fputs("spawn worker\n", stderr);
        std::abort();
    }
    auto shared_recorder = std::make_shared<audio::RecorderBox>();
    shared_recorder->recorder = std::move(recorder);

    zandrel_vocrest_ui::EditorApp editor;
    const auto prefs_path = zandrel_vocrest_commands::prefs::Preferences::path();
    {
        std::lock_guard lock(player->session_mutex);
        (void)editor.load_preferences(prefs_path);   // an unreadable file is said once, kept as it is
        // A file the command line named that could not be opened is said in the window too.
        if (!failures.empty()) editor.status = failures.front();
        // Settings, not edits: a fresh start has nothing to undo.
        zandrel_vocrest_ui::apply_preferences(editor.prefs_window.prefs, player->session);
        player->session.modified = false;
    }
    if (editor.prefs_window.prefs.check_updates_at_launch)
        zandrel_vocrest_ui::updates::start_check(zandrel_vocrest_ui::updates::fetch_latest,
                                                 editor.prefs_window.update_status);

    auto settings = audio::AudioSettings::from_prefs(editor.prefs_window.prefs);
    auto streams = audio::start(player, shared_recorder, settings);
    player->wake_editor.store(&zandrel_vocrest_ui::window::wake, std::memory_order_release);
    auto serving = channel::serve(player);

    zandrel_vocrest_ui::window::WindowOptions options;
    options.title = "Zandrel - Vocrest";
    options.width = 1280;
    options.height = 800;
    options.icon_pngs = desktop::window_icon_pngs();
    options.class_name = "zandrel-vocrest-standalone";   // the desktop entry's StartupWMClass
    // Usage statistics for this instance, for as long as `run` runs.
    const auto telemetry =
        zandrel_vocrest_commands::usage::start(zandrel_vocrest_math::front_end::FrontEnd::standalone);
    zandrel_vocrest_commands::usage::editor_opened();

    auto app = std::make_unique<App>(std::move(editor), StandaloneHost(player), std::move(streams), std::move(settings),
                                     shared_recorder, std::move(imports));
    options.changed = [&app] { return app->outside_changed(); };
    // The window manager's close asks about unsaved work first; the window closes once the
    // editor has nothing unsaved left.
    options.close_requested = [&app] {
        app->editor().request_close();
        return false;
    };
    options.keep_open = [&app] { return !app->editor().may_close(); };
    const auto shown = zandrel_vocrest_ui::window::run(options, [&app](zandrel_vocrest_ui::toolkit::Area& area) { app->ui(area); });
    app.reset();
    zandrel_vocrest_commands::usage::editor_closed();
    if (telemetry) {
        telemetry->instance_destroyed();
        telemetry->shutdown();
    }
    // The server ends at its next poll now that `quit` is set.
    serving.reset();
    // The worker is not joined, but the process does not end under a render it is finishing.
    for (int i = 0; i < 200 && !player->worker_ended.load(std::memory_order_acquire); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!shown) {
        const std::string line = "Error: " + shown.error().text() + "\n";
        std::fputs(line.c_str(), stderr);
        return 1;
    }
    return 0;
}

}  // namespace zandrel_vocrest_standalone
