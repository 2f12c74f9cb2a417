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
#include "zandrel_vocrest_ui/projects.h"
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
    return "Usage: zandrel-vocrest-standalone [--] [PROJECT_OR_AUDIO ...]\n"
           "   or: zandrel-vocrest-standalone --help | --version\n"
           "\n"
           "The editor in its own window: opens each .zandrel-vocrest project and imports each audio file,\n"
           "and plays and records through JACK or ALSA.\n"
           "\n"
           "Options:\n"
           "  -h, --help      this text\n"
           "  -V, --version   the version\n"
           "  --              what follows are files, even when a name begins with -\n";
}

std::variant<std::vector<std::string>, std::string> files_named(const std::vector<std::string>& arguments) {
    std::vector<std::string> files;
    bool options_end = false;
    for (const std::string& argument : arguments) {
        if (!options_end && argument == "--") {
            options_end = true;
        } else if (!options_end && argument.size() > 1 && argument.front() == '-') {
            return "unknown option " + argument;
        } else {
            files.push_back(argument);
        }
    }
    return files;
}

App::App(zandrel_vocrest_ui::EditorApp editor, StandaloneHost host, audio::Streams streams, audio::AudioSettings settings,
         audio::SharedRecorder recorder, std::vector<std::string> paths)
    : editor_(std::move(editor)), host_(std::move(host)), streams_(std::move(streams)),
      audio_settings_(std::move(settings)), recorder_(std::move(recorder)),
      opened_for_rate_(host_.player()->sample_rate.load(std::memory_order_relaxed)) {
    editor_.start_with(std::move(paths));
    // A file that cannot be opened is said on standard error as well as in the window.
    editor_.on_open_failed([](const std::string& failure) {
        const std::string line = "zandrel-vocrest: " + failure + "\n";
        std::fputs(line.c_str(), stderr);
    });
}

App::~App() {
    // The worker and the command channel stop at their next poll while the streams close.
    host_.player()->quit.store(true, std::memory_order_release);
    streams_.close();
}

void App::ui(zandrel_vocrest_ui::toolkit::Area& area) {
    auto& player = *host_.player();
    // The editor opens the files named at start after its first frame; the view goes to the
    // first source once its notes are in, or once nothing more is coming.
    editor_.ui(area, player.session_mutex, player.session, host_);
    using zandrel_vocrest_ui::StartUp;
    const StartUp start_up = editor_.start_up();
    if (start_up == StartUp::handed_over || (zoom_pending_ && start_up == StartUp::opened)) {
        std::unique_lock lock(player.session_mutex);
        const auto& view = player.session.view;
        const ViewWindow now{view.start, view.length, view.pitch_low, view.pitch_range};
        if (start_up == StartUp::handed_over) {
            zoom_from_ = now;
            zoom_pending_ = true;
        } else {
            zoom_pending_ = false;
            // Unless the user moved the view meanwhile: it stays where they put it. Only the
            // view moves: drawn again, nothing rendered.
            if (now == zoom_from_ && zoom_to_first_source(player.session)) area.ui().repaint().now();
        }
    }
    sync_audio();
    if (player.playing.load(std::memory_order_relaxed)) area.ui().repaint().now();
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
    auto wanted = audio::AudioSettings::from_prefs(editor_.preferences());
    const std::uint64_t rate = host_.player()->sample_rate.load(std::memory_order_relaxed);
    if (wanted == audio_settings_ && rate == opened_for_rate_) return false;
    audio_settings_ = std::move(wanted);
    opened_for_rate_ = rate;
    streams_.close();
    streams_ = audio::start(host_.player(), recorder_, audio_settings_);
    return true;
}

bool zoom_to_first_source(zandrel_vocrest_commands::Session& session) {
    if (session.document.sources.empty()) return false;
    // The zoom borrows the selection: the project's own (and the one before it) is put back, so
    // that a project opened and saved unchanged is written as it was read.
    auto& document = session.document;
    const auto selection = document.selection;
    const auto last_selection = document.last_selection;
    const std::uint32_t first = document.sources.front().id;
    const bool zoomed =
        registry::execute(session, "selection.set", Value::object({{"select", "source:" + std::to_string(first)}})) &&
        registry::execute(session, "view.zoom", Value::object({{"to_selection", true}}));
    document.selection = selection;
    document.last_selection = last_selection;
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
    // A misspelt option is refused with the usage, as the other programs refuse it, before a
    // window opens: it is not a file to open.
    auto named = files_named(arguments);
    if (const auto* refusal = std::get_if<std::string>(&named)) {
        std::fputs(("zandrel-vocrest-standalone: " + *refusal + "\n" + std::string(usage_text())).c_str(), stderr);
        return 1;
    }
    auto session = zandrel_vocrest_commands::Session::make(zandrel_vocrest_commands::Session::default_sample_rate);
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
        // Settings, not edits: a fresh start has nothing to undo.
        zandrel_vocrest_ui::apply_preferences(editor.preferences(), player->session);
        player->session.modified = false;
    }
    editor.check_updates_at_launch(zandrel_vocrest_ui::updates::fetch_latest);

    auto settings = audio::AudioSettings::from_prefs(editor.preferences());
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
                                     shared_recorder, std::get<std::vector<std::string>>(std::move(named)));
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
