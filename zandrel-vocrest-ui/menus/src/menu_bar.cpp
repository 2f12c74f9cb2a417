// The menu bar: four titles, each drawing its menu while open, and the checkbox item.
#include "zandrel_vocrest_ui/menu.h"
#include "zandrel_vocrest_ui/menus.h"

namespace zandrel_vocrest_ui::panels {

using zandrel_vocrest_json::Value;

// The remembered id counts only while a track with that id is still in the document, so a deleted
// track cannot be handed on to the Track menu. With tracks 3 and 5, a remembered 5 gives 5 and a
// remembered 7 gives 3, the first track. A document without tracks gives 0.
std::uint32_t current_track(const zandrel_vocrest_model::Document& document, std::optional<std::uint32_t> remembered) {
    if (remembered) {
        for (const auto& track : document.tracks)
            if (track.id == *remembered) return track.id;
    }
    return document.tracks.empty() ? 0 : document.tracks.front().id;
}

// A click queues the opposite of the value just drawn; the view itself is not written here.
void view_toggle(toolkit::Ui& ui, std::string_view label, std::string_view option, bool value, CommandQueue& queue) {
    if (toolkit::menu_check(ui, label, value))
        queue.push_back({"view.set_option", Value::object({{"name", std::string(option)}, {"value", !value}})});
}

void menu_bar(toolkit::Area& area, toolkit::Rect rect, const MenuBarInputs& in) {
    toolkit::Ui& ui = area.ui();
    toolkit::menu_bar(ui, rect, 2.0f, "menu-bar", [&] {
        toolkit::bar_menu(ui, "File", [&] { file_menu(ui, in.session, in.host, in.recent, in.windows, in.queue); });
        toolkit::bar_menu(ui, "Edit", [&] { edit_menu(ui, in.windows, in.tempo_context, in.queue); });
        toolkit::bar_menu(ui, "Track", [&] {
            // The Track items come from a callable that may be unset; the menu then opens with
            // nothing in it.
            if (in.track_items)
                in.track_items(ui, in.session, current_track(in.session.document, in.remembered_track), in.queue);
        });
        toolkit::bar_menu(ui, "Options", [&] { options_menu(ui, in.session, in.host, in.windows, in.queue); });
    });
}

}  // namespace zandrel_vocrest_ui::panels
