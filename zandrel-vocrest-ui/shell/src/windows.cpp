// The windows the frame draws after the panes, as one table in drawing order: each entry takes
// the requests for its window and draws it while it is open. Before them the frame takes what
// the panes asked of it besides windows (tab actions, the tempo display, the look, the drawer,
// the transfer).
#include <span>
#include <string_view>

#include "zandrel_vocrest_ui/audio_cache.h"
#include "zandrel_vocrest_ui/editor_app.h"
#include "zandrel_vocrest_ui/harmony_strips.h"
#include "zandrel_vocrest_ui/info_pane.h"
#include "zandrel_vocrest_ui/instances.h"
#include "zandrel_vocrest_ui/scale_editor.h"
#include "zandrel_vocrest_ui/scale_window.h"
#include "zandrel_vocrest_ui/stretch_window.h"
#include "zandrel_vocrest_ui/tempo_pane.h"
#include "zandrel_vocrest_ui/tempo_window.h"

namespace zandrel_vocrest_ui {
namespace {

/// What a window gets in each frame (the session is locked).
struct WindowFrame {
    toolkit::Area& area;
    const Session& session;
    Host& host;
    CommandQueue& queue;
    EditorApp& app;
    EditorParts& parts;   // what the editor keeps besides its pane states
};

struct WindowEntry {
    std::string_view name;
    void (*show)(WindowFrame& frame);
};

void show_dialogs(WindowFrame& w) {
    w.parts.dialogs.open_asked(w.parts.window_requests, w.session);
    w.parts.dialogs.show(w.area, w.session, w.queue);
}

// The "Unsaved changes" question of a tab being closed, else of a plug-in's replaced document.
void show_unsaved_question(WindowFrame& w) {
    using dialogs::UnsavedAnswer;
    projects::Projects& projects = w.parts.projects;
    const Session& session = w.session;
    if (projects.confirm && *projects.confirm < projects.tabs.size() && !projects.labels(session)[*projects.confirm].second) {
        // Saved while the question was open (from the command channel): nothing is lost by closing.
        projects.actions.push_back({projects::TabKind::discard, {}, *projects.confirm});
        projects.confirm.reset();
    }
    if (projects.confirm) {
        const std::size_t index = *projects.confirm;
        const auto labels = projects.labels(session);
        const std::string label = index < labels.size() ? labels[index].first : projects::tab_label(session, index);
        const UnsavedAnswer answer = dialogs::unsaved_changes(w.area, "Save the changes to " + label + " before closing?");
        if (answer == UnsavedAnswer::save) projects.actions.push_back({projects::TabKind::save, {}, index});
        if (answer == UnsavedAnswer::discard) projects.actions.push_back({projects::TabKind::discard, {}, index});
        if (answer != UnsavedAnswer::none) projects.confirm.reset();
        if (answer == UnsavedAnswer::cancel) w.app.cancel_close();
    } else if (w.parts.held_replace && w.parts.held_replace->answer == UnsavedAnswer::none) {
        w.parts.held_replace->answer = dialogs::unsaved_changes(
            w.area, "Save the changes to " + projects::tab_label(session, 0) + " before replacing them?");
    }
}

void show_instances(WindowFrame& w) {
    Dialogs& dialogs = w.parts.dialogs;
    if (w.parts.window_requests.take(WindowRequest::instances)) dialogs.show_instances = true;
    if (dialogs.show_instances) {
        const std::vector<std::string> listed = w.host.plugin_instances();
        instances::window(w.area, dialogs.show_instances, listed, w.parts.palette);
    }
}

// The device lists are fetched when it opens and when the audio system preference changes; the
// notices every frame while it is open.
void show_preferences(WindowFrame& w) {
    PrefsWindow& prefs_window = w.parts.prefs_window;
    Host& host = w.host;
    if (w.parts.window_requests.take(WindowRequest::preferences)) {
        prefs_window.open = true;
        prefs_window.audio_system.reset();
    }
    if (prefs_window.open) {
        const std::string& system = prefs_window.prefs.audio_host;
        if (prefs_window.audio_system != system) {
            prefs_window.output_devices = host.audio_output_devices(system);
            prefs_window.input_devices = host.audio_input_devices(system);
            prefs_window.audio_systems = host.audio_systems();
            prefs_window.audio_system = system;
        }
        prefs_window.audio_notices = host.audio_notices();
        // The Audio Cache page's sources, in document order; the page reads the files itself.
        std::vector<std::pair<std::uint32_t, std::string>> sources;
        for (const auto& source : w.session.document.sources) sources.emplace_back(source.id, source.path);
        prefs_window.cache_entries = audio_cache::entries_for(sources);
    }
    prefs_window.session_undo_levels = w.session.document.prefs.undo_levels;
    prefs_window.show(w.area, w.parts.palette, w.queue);
}

void show_tempo_lane_windows(WindowFrame& w) {
    tempo_pane::windows(w.app.state<TempoPane>(), w.area, w.session, w.queue);
}

void show_chord_entry(WindowFrame& w) {
    harmony_keys::entry_window(w.app.state<harmony_strips::Strips>(), w.area, w.queue);
}

void show_tempo_window(WindowFrame& w) {
    auto& tempo_window = w.app.state<tempo_window::TempoWindow>();
    if (w.parts.window_requests.take(WindowRequest::tempo_window)) tempo_window.open = !tempo_window.open;
    tempo_window::show(tempo_window, w.area, w.session, w.host, w.queue);
}

void show_scale_editor(WindowFrame& w) {
    auto& scale_editor = w.app.state<scale_editor::ScaleEditor>();
    if (w.parts.window_requests.take(WindowRequest::scale_editor)) scale_editor.open = true;
    scale_editor.show(w.area, w.session, w.queue);
}

// The Scale window's lists are refreshed each time it is asked for.
void show_scale_window(WindowFrame& w) {
    auto& scale_window = w.app.state<ScaleWindow>();
    const PrefsWindow& prefs_window = w.parts.prefs_window;
    if (w.parts.window_requests.take(WindowRequest::scale_window)) {
        if (scale_window.scales_folder.empty()) scale_window.scales_folder = scales_folder_for(prefs_window.path);
        scale_window.scala_folder = prefs_window.prefs.external_scales_folder;
        scale_window.refresh();
        scale_window.open = true;
    }
    scale_window.show(w.area, w.session, w.host, w.parts.window_requests, w.queue);
}

void show_stretch_window(WindowFrame& w) {
    auto& stretch_window = w.app.state<stretch_window::StretchWindow>();
    if (w.parts.window_requests.take(WindowRequest::stretch_window)) stretch_window.open = true;
    stretch_window.show(w.area, w.session.document, w.queue);
}

void show_track_rename(WindowFrame& w) { w.app.state<info_pane::InfoPane>().tracks.rename_window(w.area, w.queue); }

// Every window of the frame, in drawing order; a window asks for one drawn after it.
constexpr WindowEntry window_table[] = {
    {"dialogs", show_dialogs},
    {"unsaved-changes", show_unsaved_question},
    {"instances", show_instances},
    {"preferences", show_preferences},
    {"tempo-lane", show_tempo_lane_windows},
    {"chord-entry", show_chord_entry},
    {"tempo-window", show_tempo_window},
    {"scale-editor", show_scale_editor},
    {"scale-window", show_scale_window},
    {"stretch-window", show_stretch_window},
    {"track-rename", show_track_rename},
};

}  // namespace

void EditorApp::take_requests() {
    if (const auto display = window_requests.take_detail(WindowRequest::tempo_display))
        state<TempoPane>().assign_mode = static_cast<TempoDisplay>(*display) == TempoDisplay::assignment;
    for (Requested& asked : window_requests.take_all(WindowRequest::tab_action))
        pending.tab_actions.push_back(std::move(asked.action));
    for (const Requested& asked : window_requests.take_all(WindowRequest::switch_tab))
        projects.actions.push_back({projects::TabKind::switch_to, {}, asked.detail});
    for (const Requested& asked : window_requests.take_all(WindowRequest::close_tab))
        projects.actions.push_back({projects::TabKind::close_at, {}, asked.detail});
    if (window_requests.take(WindowRequest::theme)) set_theme(palette.dark);
    if (window_requests.take(WindowRequest::tracks_drawer)) tracks_drawer_open = !tracks_drawer_open;
    if (const auto armed = window_requests.take_detail(WindowRequest::transfer)) pending_transfer = *armed != 0;
    dialogs.recent_list = prefs_window.prefs.recent_files;
}

void EditorApp::windows(toolkit::Area& area, const Session& session, Host& host, CommandQueue& queue) {
    WindowFrame frame{area, session, host, queue, *this, *this};
    for (const WindowEntry& entry : window_table) entry.show(frame);
}

}  // namespace zandrel_vocrest_ui
