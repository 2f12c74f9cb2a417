// The File menu: the project's life cycle, audio import and replacement, exports, the tempo
// import and the way to the Preferences window. Files are named in the path window.
#include <optional>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_ui/menu.h"
#include "zandrel_vocrest_ui/menus.h"

namespace zandrel_vocrest_ui::panels {

using dialogs::PathKind;
using zandrel_vocrest_json::Value;

void recent_items(toolkit::Ui& ui, std::span<const std::string> recent, CommandQueue& queue) {
    for (const std::string& path : recent)
        if (toolkit::menu_item(ui, path)) queue.push_back({"file.open", Value::object({{"path", path}})});
}

void file_menu(toolkit::Ui& ui, const Session& session, Host& host, std::span<const std::string> recent_files,
               WindowRequests& windows, CommandQueue& queue) {
    // The keys shown are the default set's (the desktop's own for these items).
    const auto command = [&](const char* label, const char* name, std::optional<std::string_view> key = {}) {
        if (toolkit::menu_item(ui, label, {.shortcut = key})) queue.push_back({name, Value::object({})});
    };
    const auto path_window = [&](const char* label, PathKind kind, std::optional<std::string_view> key = {}) {
        if (toolkit::menu_item(ui, label, {.shortcut = key})) windows.push(WindowRequest::path_window, static_cast<std::uint32_t>(kind));
    };
    command("New", "file.new", "Ctrl+N");
    path_window("Open...", PathKind::open, "Ctrl+O");
    // The list stays the same for the whole frame.
    const std::vector<std::string> recent(recent_files.begin(), recent_files.end());
    toolkit::sub_menu(ui, "Open Recent", {.enabled = !recent.empty()}, [&] { recent_items(ui, recent, queue); });
    path_window("Import Audio...", PathKind::import_audio);
    command("Save", "file.save", "Ctrl+S");
    if (toolkit::menu_item(ui, "Save As...", {.shortcut = "Ctrl+Shift+S"})) windows.push(WindowRequest::save_as);
    if (toolkit::menu_item(ui, "Preferences...")) windows.push(WindowRequest::preferences);
    command(session.project_path ? "Save and Replace Audio" : "Replace Audio", "file.replace_audio");
    command("Revert to Version Last Saved", "file.revert");
    if (host.multiple_projects() && toolkit::menu_item(ui, "Close", {.shortcut = "Ctrl+W"}))
        windows.push_tab_action({"file.close", Value::object({})});
    path_window("Export...", PathKind::export_audio);
    path_window("Import Tempo...", PathKind::import_tempo);
    path_window("Export with Tempo Map...", PathKind::export_tempo_map);
    path_window("Export Lead Sheet...", PathKind::export_lead_sheet);
    // Quitting asks about unsaved work as the window's own close does.
    if (host.multiple_projects()) command("Quit", "file.quit", "Ctrl+Q");
}

}  // namespace zandrel_vocrest_ui::panels
