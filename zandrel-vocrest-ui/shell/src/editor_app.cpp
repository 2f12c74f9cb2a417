// One frame of the editor: look, drawing under the session lock, then the command pass.
#include "zandrel_vocrest_ui/editor_app.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>

#include "zandrel_vocrest_commands/import_job.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_commands/source_files.h"
#include "zandrel_vocrest_commands/user_paths.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_ui/tempo_pane.h"
#include "zandrel_vocrest_ui/pane_metrics.h"
#include "zandrel_vocrest_ui/usage.h"

namespace zandrel_vocrest_ui {
namespace {

namespace registry = zandrel_vocrest_commands::registry;
using zandrel_vocrest_commands::FrontEnd;
using toolkit::Rect;
using toolkit::Vec2;

constexpr Vec2 smallest_window = shell::PaneMetrics::smallest_window;

// Whether the named command's row holds the front-end flag `flag`.
bool does(std::string_view command, FrontEnd flag) { return zandrel_vocrest_commands::has(registry::front_end(command), flag); }

// An import told not to detect.
bool skips_detection(const zandrel_vocrest_json::Value& args) {
    return args.is_object() && args.contains("no_detect") && args["no_detect"].is_bool() && args["no_detect"].as_bool();
}

}  // namespace

void EditorApp::start_with(std::vector<std::string> paths) {
    start_paths_ = std::move(paths);
    start_up_ = start_paths_.empty() ? StartUp::idle : StartUp::announced;
    start_said_ = false;
}

void EditorApp::start_frame(toolkit::Ui& ui) {
    switch (start_up_) {
        case StartUp::announced:
            if (start_text_.empty()) {
                // The first frame: what is coming is said, unless the line holds a message.
                const std::string& first = start_paths_.front();
                start_text_ = (projects::is_project_path(first) ? "Opening " : "Importing ") + background::label_of(first) + "...";
                if (status.empty()) {
                    status = start_text_;
                    start_said_ = true;
                }
                ui.repaint().now();
                return;
            }
            // The next hands the files over before it draws.
            open_files(std::exchange(start_paths_, {}));
            if (start_said_ && status == start_text_) status.clear();
            start_said_ = false;
            start_up_ = StartUp::handed_over;
            return;
        case StartUp::handed_over: start_up_ = StartUp::opening; return;
        case StartUp::idle:
        case StartUp::opening:
        case StartUp::opened: return;
    }
}

void EditorApp::end_frame(const Session& session) {
    // The session is locked.
    if (start_up_ != StartUp::opening) return;
    const auto& sources = session.document.sources;
    if (running.empty() || (!sources.empty() && !sources.front().notes.empty())) start_up_ = StartUp::opened;
}

void EditorApp::ui(toolkit::Area& area, SessionMutex session_mutex, Session& session, Host& host) {
    toolkit::Ui& ui = area.ui();
    TempoPane& tempo_pane = state<TempoPane>();
    start_frame(ui);
    // Usage activity, then finished background detections, before the session is locked.
    if (ui.events().has_user_input()) usage::activity();
    if (!running.empty()) {
        background::PollResult polled = background::poll(running, session_mutex, session, projects.live_tab);
        if (!polled.messages.empty()) status = std::move(polled.messages.front());
        if (open_failed)
            for (const auto& [path, error] : polled.failures) open_failed(projects::failure_text(path, error));
        if (polled.installed) host.content_changed();
    }

    CommandQueue queue = std::exchange(next_frame, {});
    const std::size_t handed_in = queue.size();
    {
        std::unique_lock lock(session_mutex);
        playhead = host.position();
        // Look: fonts, then the palette and the canvas theme from the theme preference.
        style::install_fonts(ui);
        const bool light = prefs_window.prefs.theme == "light";
        if (palette.dark == light || editor_theme.background != palette.canvas) {
            palette = style::Palette::for_theme(light);
            editor_theme = theme::Theme::from_palette(palette);
        }
        style::apply_visuals(ui, palette);
        style::store(ui, palette);
        // The tempo lane follows note-assignment mode when it is switched.
        if (session.document.assignment_mode != tempo_pane.assignment_seen) {
            tempo_pane.assignment_seen = session.document.assignment_mode;
            tempo_pane.assign_mode = session.document.assignment_mode;
        }

        const shell::RegionFlags flags = region_flags(session);
        const Rect whole = area.rect();
        area.painter().fill_rect(whole, 0.0f, palette.panel);
        if (whole.width() < smallest_window.x || whole.height() < smallest_window.y) {
            const Vec2 content{std::max(whole.width(), smallest_window.x), std::max(whole.height(), smallest_window.y)};
            toolkit::scroll_area(area, whole, content, "editor-scroll", [&](toolkit::Area& inner) {
                inner.painter().fill_rect(inner.rect(), 0.0f, palette.panel);
                panes(inner, inner.rect(), flags, session, host, queue);
            });
        } else {
            panes(area, whole, flags, session, host, queue);
        }
        take_requests();
        windows(area, session, host, queue);
        settle_after_save(queue);
        // Closing the window asks about each tab with unsaved changes, one question at a time.
        if (window_close == WindowClose::asking && !projects.confirm && projects.actions.empty() &&
            pending.tab_actions.empty() && !after_save) {
            const auto labels = projects.labels(session);
            const auto unsaved = std::find_if(labels.begin(), labels.end(), [](const auto& tab) { return tab.second; });
            if (unsaved == labels.end())
                window_close = WindowClose::close;
            else
                projects.actions.push_back({projects::TabKind::close_at, {}, static_cast<std::size_t>(unsaved - labels.begin())});
        }
        prefs::fire(ui, prefs_window.prefs.shortcuts, tool_name(session), playhead, queue);
        end_frame(session);
    }
    // What the panes queued while the pointer held an item, or in the frame it let go, is part
    // of that press's gesture.
    const toolkit::Id held = ui.pointer_hold();
    const bool in_gesture = held != 0 || gesture.held != 0;
    if (held != 0 && held != gesture.held) ++gesture.serial;
    gesture.held = held;
    const std::size_t gesture_from = in_gesture ? handed_in : std::numeric_limits<std::size_t>::max();
    if (pending_transfer) {
        const bool armed = *pending_transfer;
        pending_transfer.reset();
        host.set_transfer(armed);
    }
    frame_queue = queue;
    const bool answered = held_replace && held_replace->answer != dialogs::UnsavedAnswer::none;
    if (queue.empty() && pending.tab_actions.empty() && projects.actions.empty() && !answered) return;

    FrameChanges changed;
    bool tabs_changed = false;
    const bool asked_before = projects.confirm.has_value() || held_replace.has_value();
    {
        std::unique_lock lock(session_mutex);
        tabs_changed = run_tabs(session);
        changed.content = run_held_replace(session, host);
        changed |= run_queue(queue, session, host, gesture_from);
        tabs_changed = run_tabs(session) || std::exchange(session_replaced, false) || tabs_changed;
    }
    // A question the pass raised (a window's close, a replaced document) is drawn at once, not
    // at the next input.
    if ((projects.confirm.has_value() || held_replace.has_value()) != asked_before) ui.repaint().now();
    if (tabs_changed) {
        host.stop();
        host.locate(0);
    }
    if (changed.content || tabs_changed)
        host.content_changed();
    else if (changed.shown)
        host.redraw();
}

bool EditorApp::run_tabs(Session& session) {
    using projects::TabKind;
    for (const QueuedCommand& action : std::exchange(pending.tab_actions, {})) {
        const FrontEnd effect = registry::front_end(action.name);
        const bool names_path = action.args.is_object() && action.args.contains("path") && action.args["path"].is_string();
        if (has(effect, FrontEnd::closes_tab))
            projects.actions.push_back({TabKind::close, {}, 0});
        else if (has(effect, FrontEnd::opens_tab) && names_path)
            projects.actions.push_back({TabKind::open, action.args["path"].as_string(), 0});
        else if (has(effect, FrontEnd::opens_tab) && !has(effect, FrontEnd::asks_for_path))
            projects.actions.push_back({TabKind::new_tab, {}, 0});
    }
    if (projects.actions.empty()) return false;
    const projects::Outcome outcome = projects.run_actions(session);
    if (outcome.apply_preferences) {
        apply_preferences(prefs_window.prefs, session);
        session.modified = false;
    }
    for (const std::string& path : outcome.opened) remember_recent(path);
    if (!outcome.opened.empty() && !outcome.error) ask_for_missing_audio(session);
    if (outcome.save_as) {
        // The tab closes once Save As has saved it.
        after_save = AfterSave{projects.live_tab, std::nullopt};
        dialogs.open_save_as(session);
    }
    if (open_failed)
        for (const auto& [path, error] : outcome.open_failures) open_failed(projects::failure_text(path, error));
    if (outcome.error) {
        // A save that failed keeps its tab, and with it the window, open.
        cancel_close();
        usage::count_command_failure(outcome.error->command, outcome.error->error);
        status = outcome.error->text();
    }
    return outcome.changed;
}

void EditorApp::check_updates_at_launch(updates::Fetch fetch) {
    if (prefs_window.prefs.check_updates_at_launch) updates::start_check(std::move(fetch), prefs_window.update_status);
}

void EditorApp::keep_theme_only(const std::filesystem::path& path) {
    using zandrel_vocrest_commands::prefs::Preferences;
    prefs_window.prefs = Preferences{};
    prefs_window.prefs.theme = Preferences::load(path).theme;
    prefs_window.path.reset();
    theme_path = path;
}

void EditorApp::request_close() {
    if (window_close == WindowClose::open) window_close = WindowClose::asking;
}

void apply_preferences(const prefs::Preferences& preferences, Session& session) {
    std::deque<zandrel_vocrest_commands::UndoEntry> undo = session.undo_stack;
    std::deque<zandrel_vocrest_commands::UndoEntry> redo = session.redo_stack;
    const bool modified = session.modified;
    for (QueuedCommand& command : preferences.apply())
        (void)registry::execute(session, command.name, std::move(command.args));
    session.undo_stack = std::move(undo);
    session.redo_stack = std::move(redo);
    while (session.undo_stack.size() > session.undo_limit()) session.undo_stack.pop_front();
    session.modified = modified;
}

void EditorApp::ask_for_missing_audio(const Session& session) {
    const std::filesystem::path folder =
        session.project_path ? std::filesystem::path(*session.project_path).parent_path() : std::filesystem::path();
    for (const auto& source : session.document.sources) {
        if (!source.audio_missing) continue;
        status = "file.open: " + zandrel_vocrest_commands::util::missing_audio_text(source, folder) +
                 "; name the recording to relink it";
        dialogs.open_relink(source.id, session);
        return;
    }
}

bool EditorApp::go_on_after_save(bool saved, Session& session, Host& host) {
    if (!after_save) return false;
    AfterSave next = std::move(*after_save);
    after_save.reset();
    if (next.tab != projects.live_tab) return false;
    if (!saved) {
        // A save that failed keeps its tab, and with it the window, open.
        cancel_close();
        return false;
    }
    if (!next.replace) {
        projects.actions.push_back({projects::TabKind::close_at, {}, projects.active});
        return false;
    }
    CommandQueue replace{std::move(*next.replace)};
    held_replace = HeldReplace{{}, dialogs::UnsavedAnswer::none, true};
    run_queue(replace, session, host);
    held_replace.reset();
    return true;
}

void EditorApp::settle_after_save(const CommandQueue& queue) {
    if (!after_save || dialogs.path_kind == dialogs::PathKind::save_as || dialogs.replace_path) return;
    // A save that runs as it is queued (not one that opens Save As again).
    const bool saving = std::any_of(queue.begin(), queue.end(), [](const QueuedCommand& c) {
        return does(c.name, FrontEnd::saves) && !does(c.name, FrontEnd::asks_for_path);
    });
    if (saving) return;
    // Save As was cancelled (or put aside for another path window): nothing is closed or replaced.
    after_save.reset();
    cancel_close();
}

bool EditorApp::run_held_replace(Session& session, Host& host) {
    if (!held_replace || held_replace->answer == dialogs::UnsavedAnswer::none) return false;
    HeldReplace held = std::move(*held_replace);
    held_replace.reset();
    if (held.answer == dialogs::UnsavedAnswer::cancel) return false;
    if (held.answer == dialogs::UnsavedAnswer::save && !session.project_path) {
        // Named first: the held command runs once Save As has saved.
        after_save = AfterSave{projects.live_tab, std::move(held.command)};
        dialogs.open_save_as(session);
        return false;
    }
    if (held.answer == dialogs::UnsavedAnswer::save) {
        auto saved = registry::execute(session, "file.save", zandrel_vocrest_json::Value::object({}));
        if (!saved) {
            usage::count_command_failure("file.save", saved.error());
            status = "file.save: " + saved.error().text();
            return false;
        }
    }
    // Saved or discarded: the held command replaces the document now.
    CommandQueue replace{std::move(held.command)};
    held_replace = HeldReplace{{}, dialogs::UnsavedAnswer::none, true};
    run_queue(replace, session, host);
    held_replace.reset();
    return true;
}

FrameChanges EditorApp::run_queue(CommandQueue& queue, Session& session, Host& host, std::size_t gesture_from) {
    FrameChanges changed;
    auto& history = session.undo_stack;
    for (std::size_t index = 0; index < queue.size(); ++index) {
        QueuedCommand& command = queue[index];
        const bool of_gesture = index >= gesture_from;
        usage::count_command(command.name);
        const FrontEnd effect = registry::front_end(command.name);
        const bool names_path = command.args.is_object() && command.args.contains("path");
        // Tabs and the window's close belong to a window that keeps several projects (a
        // plug-in's host closes and quits itself).
        if (has(effect, FrontEnd::closes_tab)) {
            if (host.multiple_projects()) pending.tab_actions.push_back(command);
            continue;
        }
        if (has(effect, FrontEnd::closes_window)) {
            if (host.multiple_projects()) request_close();
            continue;
        }
        // A command that names no path asks for one in the path window, as its menu item does;
        // a project without a file yet is saved by naming one, as Save As does.
        if (!names_path && (has(effect, FrontEnd::asks_for_path) ||
                            (has(effect, FrontEnd::names_untitled) && !session.project_path))) {
            if (has(effect, FrontEnd::saves))
                dialogs.open_save_as(session);
            else
                dialogs.open_path(dialogs::PathKind::open, session);
            continue;
        }
        if (host.multiple_projects() && has(effect, FrontEnd::opens_tab)) {
            pending.tab_actions.push_back(command);
            // A project opens at once, so that what follows it in the queue (audio named after
            // it) goes into its tab.
            if (names_path) session_replaced = run_tabs(session) || session_replaced;
            continue;
        }
        // A plug-in edits one document: replacing unsaved work asks first, the command waits.
        if (!host.multiple_projects() && session.modified && !(held_replace && held_replace->confirmed) &&
            has(effect, FrontEnd::replaces_document)) {
            if (!held_replace) held_replace = HeldReplace{std::move(command)};
            continue;
        }
        const auto& args = command.args;
        auto text_member = [&args](std::string_view key) -> std::optional<std::string> {
            if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].as_string();
            return std::nullopt;
        };
        const std::optional<std::string> path = text_member("path");
        // An import reads its file on a thread of its own when the host asks for it, and its
        // detection runs on one too: the audio is added once it is read, its notes come when
        // the detection has finished.
        if (has(effect, FrontEnd::imports) && host.detect_in_background()) {
            auto request = zandrel_vocrest_commands::import_job::import_request(session, std::move(command.args));
            std::string label = background::label_of(request.path);
            running.push_back(background::Running::start_import(std::move(request), std::move(label), projects.live_tab));
            continue;
        }
        // A detection run here leaves its sidecar beside the audio, as one in the background does.
        const bool detected_here =
            has(effect, FrontEnd::leaves_sidecar) && !(has(effect, FrontEnd::imports) && skips_detection(args));
        // A command the gesture repeats runs with the gesture's step set aside; the step it takes
        // then gets the document from before the gesture back, so one undo takes it all back.
        std::optional<zandrel_vocrest_commands::UndoEntry> gesture_step;
        if (of_gesture && gesture.step_serial == gesture.serial && gesture.step_name == command.name &&
            history.size() == gesture.step_depth && !history.empty() && &history.back() == gesture.step_entry) {
            gesture_step = std::move(history.back());
            history.pop_back();
        }
        const std::size_t depth_before = history.size();
        const auto* top_before = history.empty() ? nullptr : &history.back();
        auto result = registry::execute(session, command.name, std::move(command.args));
        // The command took a step of its own (an undo or a redo moves others).
        const bool stepped = !history.empty() && history.back().label == command.name &&
                             (history.size() != depth_before || &history.back() != top_before);
        if (gesture_step) {
            if (stepped && history.size() == depth_before + 1)
                history.back().document = std::move(gesture_step->document);
            else
                history.push_back(std::move(*gesture_step));
        }
        if (of_gesture && stepped) {
            gesture.step_serial = gesture.serial;
            gesture.step_name = command.name;
            gesture.step_depth = history.size();
            gesture.step_entry = &history.back();
        }
        if (has(effect, FrontEnd::saves) && go_on_after_save(result.has_value(), session, host)) changed.content = true;
        if (!result) {
            usage::count_command_failure(command.name, result.error());
            status = command.name + ": " + result.error().text();
            if (open_failed && path && has(effect, FrontEnd::reads_file))
                open_failed(projects::failure_text(*path, result.error().text()));
            continue;
        }
        changed.content = changed.content || registry::needs_render(command.name);
        changed.shown = changed.shown || registry::needs_redraw(command.name);
        const registry::Answer answer = registry::answer_of(*result);
        if (answer.warning)
            status = command.name + ": " + *answer.warning;
        else if (!answer.written.empty()) {
            status = command.name + ": wrote ";
            for (std::size_t i = 0; i < answer.written.size(); ++i) status += (i ? ", " : "") + answer.written[i];
        } else {
            status.clear();
        }
        if (detected_here && answer.source) zandrel_vocrest_commands::import_job::write_sidecar(session, *answer.source);
        if (has(effect, FrontEnd::writes_preference) &&
            !(std::abs(prefs_window.prefs.default_tuning_hz - session.default_reference_pitch) < 1e-9)) {
            prefs_window.prefs.default_tuning_hz = session.default_reference_pitch;
            if (auto saved = prefs_window.store(); !saved) status = "preferences: " + saved.error().text();
        }
        if (has(effect, FrontEnd::remembered) && path) remember_recent(*path);
        if (has(effect, FrontEnd::checks_recordings)) ask_for_missing_audio(session);
    }
    return changed;
}

std::string tool_name(const Session& session) {
    const zandrel_vocrest_json::Value value = zandrel_vocrest_json::to_value(session.view.tool);
    return value.is_string() ? value.as_string() : std::string();
}

std::string scales_folder_for(const std::optional<std::filesystem::path>& preferences) {
    return zandrel_vocrest_commands::user_paths::scales_folder(preferences).string();
}

void EditorApp::open_files(const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        next_frame.push_back({projects::is_project_path(path) ? "file.open" : "source.import",
                              zandrel_vocrest_json::Value::object({{"path", path}})});
}

void EditorApp::remember_recent(const std::string& path) {
    auto& recent = prefs_window.prefs.recent_files;
    std::erase(recent, path);
    recent.insert(recent.begin(), path);
    const std::uint64_t limit = std::max<std::uint64_t>(prefs_window.prefs.recent_files_max, 1);
    if (recent.size() > limit) recent.resize(static_cast<std::size_t>(limit));
    if (auto saved = prefs_window.store(); !saved) status = "preferences: " + saved.error().text();
}

CommandQueue EditorApp::load_preferences(const std::filesystem::path& path) {
    CommandQueue commands = prefs_window.load_from(path);
    if (prefs_window.unreadable)
        status = "preferences: " + *prefs_window.unreadable +
                 "; running on the defaults, the file is kept until you save preferences";
    return commands;
}

void EditorApp::set_theme(bool light) {
    prefs_window.prefs.theme = light ? "light" : "dark";
    zandrel_vocrest_math::Result<void> saved;
    if (prefs_window.path)
        saved = prefs_window.store();
    else if (theme_path)
        saved = prefs::Preferences::store_theme(*theme_path, prefs_window.prefs.theme);
    if (!saved) status = "preferences: " + saved.error().text();
}

}  // namespace zandrel_vocrest_ui
