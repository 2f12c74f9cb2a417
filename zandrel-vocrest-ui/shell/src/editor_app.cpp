// One frame of the editor: look, drawing under the session lock, then the command pass.
#include "zandrel_vocrest_ui/editor_app.h"

#include <cmath>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_ui/usage.h"

namespace zandrel_vocrest_ui {
namespace {

namespace registry = zandrel_vocrest_commands::registry;
using toolkit::Rect;
using toolkit::Vec2;

constexpr Vec2 smallest_window{1000.0f, 640.0f};

}  // namespace

// Undo, redo, saving and the options change what the renderer plays and the title shows, though
// their entries are not undoable.
bool changes_document(std::string_view name) {
    if (const auto* spec = registry::find(name); spec != nullptr && spec->undoable()) return true;
    return name.starts_with("edit.") || name.starts_with("file.") || name.starts_with("options.");
}

void EditorApp::ui(toolkit::Area& area, SessionMutex session_mutex, Session& session, Host& host) {
    toolkit::Ui& ui = area.ui();
    // 1. Usage activity.
    if (ui.events().has_user_input()) usage::activity();

    CommandQueue queue = std::exchange(next_frame, {});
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

        const shell::RegionFlags flags{tracks_drawer_open, session.view.show_info_pane, session.view.show_sound_editor,
                                       false, !status.empty()};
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
        dialogs.recent_list = prefs_window.prefs.recent_files;
        if (dialogs.open_preferences) {
            dialogs.open_preferences = false;
            prefs_window.open = true;
        }
    }
    if (pending_transfer) {
        const bool armed = *pending_transfer;
        pending_transfer.reset();
        host.set_transfer(armed);
    }
    frame_queue = queue;
    if (queue.empty()) return;

    bool changed = false;
    {
        std::unique_lock lock(session_mutex);
        for (QueuedCommand& command : queue) {
            usage::count_command(command.name);
            if (command.name == "file.close") {
                if (host.multiple_projects()) pending.tab_actions.push_back(command);
                continue;
            }
            if (host.multiple_projects() && (command.name == "file.new" || command.name == "file.open")) {
                pending.tab_actions.push_back(command);
                continue;
            }
            const auto& args = command.args;
            const std::optional<std::string> path =
                args.is_object() && args.contains("path") && args["path"].is_string()
                    ? std::optional<std::string>(args["path"].as_string())
                    : std::nullopt;
            auto result = registry::execute(session, command.name, std::move(command.args));
            if (!result) {
                usage::count_command_failure(command.name, result.error());
                status = command.name + ": " + result.error().text();
                continue;
            }
            changed = changed || changes_document(command.name);
            const auto& value = *result;
            if (value.is_object() && value.contains("warning") && value["warning"].is_string() &&
                !value["warning"].as_string().empty())
                status = command.name + ": " + value["warning"].as_string();
            else
                status.clear();
            if (command.name == "scale.set_default_reference_pitch" &&
                !(std::abs(prefs_window.prefs.default_tuning_hz - session.default_reference_pitch) < 1e-9)) {
                prefs_window.prefs.default_tuning_hz = session.default_reference_pitch;
                if (prefs_window.path) {
                    if (auto saved = prefs_window.prefs.save(*prefs_window.path); !saved)
                        status = "preferences: " + saved.error().text();
                }
            }
            if ((command.name == "file.open" || command.name == "file.save") && path) remember_recent(*path);
        }
    }
    if (changed) host.changed();
}

void EditorApp::remember_recent(const std::string& path) {
    auto& recent = prefs_window.prefs.recent_files;
    std::erase(recent, path);
    recent.insert(recent.begin(), path);
    const std::uint64_t limit = std::max<std::uint64_t>(prefs_window.prefs.recent_files_max, 1);
    if (recent.size() > limit) recent.resize(static_cast<std::size_t>(limit));
    if (prefs_window.path) {
        if (auto saved = prefs_window.prefs.save(*prefs_window.path); !saved) status = "preferences: " + saved.error().text();
    }
}

void EditorApp::set_theme(bool light) {
    prefs_window.prefs.theme = light ? "light" : "dark";
    zandrel_vocrest_math::Result<void> saved;
    if (prefs_window.path)
        saved = prefs_window.prefs.save(*prefs_window.path);
    else if (theme_path)
        saved = prefs::Preferences::store_theme(*theme_path, prefs_window.prefs.theme);
    if (!saved) status = "preferences: " + saved.error().text();
}

}  // namespace zandrel_vocrest_ui
