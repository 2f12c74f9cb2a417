// A pane that draws the menu bar alone, with its own dialogs record and requests, and walks its
// menus.
#pragma once

#include <initializer_list>
#include <string_view>

#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/menu.h"
#include "zandrel_vocrest_ui/menus.h"

namespace zandrel_vocrest_ui::panels {

struct MenuPane {
    EditorHarness h;
    Dialogs dialogs;
    WindowRequests windows;
    std::optional<std::uint32_t> remembered;
    std::vector<std::uint32_t> tracks_seen;
    TrackItems track_items = [this](toolkit::Ui& ui, const Session&, std::uint32_t track, CommandQueue&) {
        tracks_seen.push_back(track);
        toolkit::menu_item(ui, "Track item");
    };
    tempo_menu::MenuContext context;

    MenuPane() {
        h.draw_pane([this](toolkit::Area& area, Session& session, FakeHost& host, CommandQueue& queue) {
            menu_bar(area, {{20.0f, 20.0f}, {216.0f, 52.0f}},
                     {session, host, dialogs.recent_list, windows, remembered, track_items, context, queue});
            // The dialogs asked for open as the frame opens them.
            dialogs.open_asked(windows, session);
        });
        h.frame(2);
    }

    /// Closes whatever is open, opens `title`, then each sub-menu of `path` in turn.
    bool open(std::string_view title, std::initializer_list<std::string_view> path = {}) {
        h.headless().key(toolkit::Key::escape);
        h.headless().click_at({600.0f, 700.0f});
        h.frame(2);
        if (!h.click(title)) return false;
        h.frame();
        for (std::string_view step : path) {
            const auto* node = h.find(step);
            if (node == nullptr) return false;
            h.headless().move(node->rect.centre());
            h.frame(3);
            if (h.find(step) == nullptr) return false;
        }
        return true;
    }

    /// Opens the menus on the way and clicks `label`; what was queued, as "name {json}" lines.
    std::string choose(std::string_view title, std::initializer_list<std::string_view> path, std::string_view label) {
        if (!open(title, path)) return "menu did not open: " + h.headless().names();
        h.clear_queue();
        const auto* node = h.find(label);
        if (node == nullptr) return "no item " + std::string(label) + " in " + h.headless().names();
        // Along the sub-menu row first, then down onto the item, as a pointer goes.
        h.headless().move({node->rect.min.x + 4.0f, node->rect.centre().y});
        h.frame();
        if (!h.click(label)) return "item went away";
        h.frame();
        return queued_text();
    }

    std::string queued_text() const {
        std::string out;
        for (const QueuedCommand& c : h.queued()) {
            if (!out.empty()) out += "\n";
            out += c.name + " " + zandrel_vocrest_json::write(c.args);
        }
        return out;
    }
};

}  // namespace zandrel_vocrest_ui::panels
