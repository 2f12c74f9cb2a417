// Popup menus: opened by a widget's click, drawn while open, their items recorded for
// accessibility like every other widget (role button, disabled items not enabled).
#pragma once

#include <string_view>

#include "zandrel_vocrest_ui/ui.h"

namespace zandrel_vocrest_ui::toolkit {

/// Opens the popup menu `name` at the pointer; call in the frame its opener was clicked.
void open_menu(std::string_view name);
/// Draws the popup menu `name` while it is open: `draw` adds its items.
template <typename Draw>
void popup_menu(std::string_view name, Draw&& draw);
/// A menu item; true in the frame it was chosen. A disabled item is greyed and never chosen.
bool menu_item(Ui& ui, std::string_view label, bool enabled = true);
/// A menu item with a check mark while `selected`; true in the frame it was chosen.
bool menu_check(Ui& ui, std::string_view label, bool selected);
void menu_separator();
/// A nested menu opened from the entry `label` (with an arrow) of the menu being drawn;
/// `draw` adds its items while it is open. The entry is recorded like an item.
template <typename Draw>
void submenu(Ui& ui, std::string_view label, Draw&& draw);

namespace detail {
bool begin_menu(std::string_view name);
void end_menu();
bool begin_submenu(Ui& ui, std::string_view label);
void end_submenu();
}  // namespace detail

template <typename Draw>
void popup_menu(std::string_view name, Draw&& draw) {
    if (!detail::begin_menu(name)) return;
    draw();
    detail::end_menu();
}

template <typename Draw>
void submenu(Ui& ui, std::string_view label, Draw&& draw) {
    if (!detail::begin_submenu(ui, label)) return;
    draw();
    detail::end_submenu();
}

}  // namespace zandrel_vocrest_ui::toolkit
