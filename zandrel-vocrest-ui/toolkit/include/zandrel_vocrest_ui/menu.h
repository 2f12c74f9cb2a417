// Popup menus: opened by a widget's click, drawn while open, their items recorded for
// accessibility like every other widget (role button, disabled items not enabled).
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "zandrel_vocrest_ui/ui.h"

namespace zandrel_vocrest_ui::toolkit {

/// Opens the popup menu `name` at the pointer; call in the frame its opener was clicked.
void open_menu(std::string_view name);
/// Draws the popup menu `name` while it is open: `draw` adds its items.
template <typename Draw>
void popup_menu(std::string_view name, Draw&& draw);
/// A menu item, sub-menu or check: a disabled one is greyed and never chosen or opened.
struct MenuOptions {
    bool enabled = true;
};
/// A menu item: a disabled one is greyed and never chosen; a shortcut text stands at its right
/// end, in the weak text colour (and is the item's `value_text` for accessibility).
struct MenuItemOptions {
    bool enabled = true;
    std::optional<std::string_view> shortcut{};
};
/// A menu item; true in the frame it was chosen.
bool menu_item(Ui& ui, std::string_view label, const MenuItemOptions& options = {});
/// A selectable menu item, shown selected while `selected`; true in the frame it was chosen.
bool menu_check(Ui& ui, std::string_view label, bool selected, const MenuOptions& options = {});
/// How `menu_toggle` behaves: a disabled item is greyed and never chosen; with `keep_open` a
/// click leaves the menu open.
struct ToggleOptions {
    bool enabled = true;
    bool keep_open = false;
};
/// A menu item drawn checked while `checked` is set, recorded as a toggle; true in the frame it
/// was chosen.
bool menu_toggle(Ui& ui, std::string_view label, bool checked, const ToggleOptions& options = {});
void menu_separator();
/// Closes the popup or menu being drawn, and the menus holding it.
void close_menu();

/// A sub-menu item with an arrow at its right edge: pointing at it or clicking it opens `draw`
/// beside it; it never closes the menu that holds it.
template <typename Draw>
void sub_menu(Ui& ui, std::string_view label, const MenuOptions& options, Draw&& draw);
template <typename Draw>
void sub_menu(Ui& ui, std::string_view label, Draw&& draw) {
    sub_menu(ui, label, MenuOptions{}, std::forward<Draw>(draw));
}

/// A sub-menu item as `sub_menu` draws it, always enabled, left out of the accessibility record.
template <typename Draw>
void plain_sub_menu(std::string_view label, Draw&& draw);

/// A menu bar filling `rect`: the toolkit's menu-bar strip, its titles `spacing` points apart.
/// `draw` lays out the titles with `bar_menu`. Escape closes an open menu and its sub-menus.
template <typename Draw>
void menu_bar(Ui& ui, Rect rect, float spacing, std::string_view name, Draw&& draw);
/// A title of the menu bar being drawn: a click opens its drop-down below it (or closes it);
/// while another menu of the bar is open, pointing at it opens this one instead. `draw` adds
/// the items while it is open.
template <typename Draw>
void bar_menu(Ui& ui, std::string_view title, Draw&& draw);

namespace detail {
bool begin_menu(std::string_view name);
void end_menu();
/// BeginMenu with the item recorded for accessibility (selected: open).
bool begin_sub_menu(Ui& ui, std::string_view label, bool enabled);
void end_sub_menu();
bool begin_plain_sub_menu(std::string_view label);
void end_plain_sub_menu();
bool begin_menu_bar(Ui& ui, Rect rect, float spacing, std::string_view name);
void end_menu_bar();
}  // namespace detail

template <typename Draw>
void sub_menu(Ui& ui, std::string_view label, const MenuOptions& options, Draw&& draw) {
    if (!detail::begin_sub_menu(ui, label, options.enabled)) return;
    draw();
    detail::end_sub_menu();
}

template <typename Draw>
void plain_sub_menu(std::string_view label, Draw&& draw) {
    if (!detail::begin_plain_sub_menu(label)) return;
    draw();
    detail::end_plain_sub_menu();
}

template <typename Draw>
void menu_bar(Ui& ui, Rect rect, float spacing, std::string_view name, Draw&& draw) {
    if (detail::begin_menu_bar(ui, rect, spacing, name)) draw();
    detail::end_menu_bar();
}

template <typename Draw>
void bar_menu(Ui& ui, std::string_view title, Draw&& draw) {
    sub_menu(ui, title, std::forward<Draw>(draw));
}

template <typename Draw>
void popup_menu(std::string_view name, Draw&& draw) {
    if (!detail::begin_menu(name)) return;
    draw();
    detail::end_menu();
}

}  // namespace zandrel_vocrest_ui::toolkit
