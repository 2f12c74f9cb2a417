// What panes, menus and rulers ask of the frame beyond commands: the windows and dialogs to open
// and the project-tab actions. A requester pushes the window's name (with the detail it needs);
// the frame takes each window's requests once, just before it draws that window, so a window
// asked for while the panes draw opens in the same frame.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "zandrel_vocrest_ui/command_queue.h"

namespace zandrel_vocrest_ui {

enum class WindowRequest : std::uint8_t {
    preferences,
    scale_window,
    scale_editor,
    stretch_window,
    tempo_window,        // the tempo window opens when closed and closes when open
    instances,           // the plug-in instances window
    lead_sheet_export,   // the path window for exporting a lead sheet
    path_window,         // the path window for the purpose in the detail (a `dialogs::PathKind`)
    save_as,             // the path window for Save As, from the project's own file
    correct_pitch,       // the correction macro windows; one already open keeps its state
    quantize,
    level,
    tempo_display,       // the tempo lane's display in the detail (a `TempoDisplay`)
    tab_action,          // a project-tab command (new, open, close) while the window keeps several
    switch_tab,          // the project tab whose index is the detail
    close_tab,
    theme,               // the other look
    tracks_drawer,       // the tracks drawer opens when closed and closes when open
    transfer,            // arms (detail 1) or disarms (0) the host's transfer
};

/// One request: the window, its detail and, for a tab action, its command.
struct Requested {
    WindowRequest window;
    std::uint32_t detail = 0;
    QueuedCommand action{};
};

class WindowRequests {
public:
    void push(WindowRequest window, std::uint32_t detail = 0) { asked_.push_back({window, detail}); }
    /// A project-tab command ("file.new", "file.open" with its path, "file.close").
    void push_tab_action(QueuedCommand action) {
        asked_.push_back({WindowRequest::tab_action, 0, std::move(action)});
    }
    /// Whether `window` is asked for and not yet taken.
    bool asked(WindowRequest window) const {
        return std::any_of(asked_.begin(), asked_.end(), [window](const Requested& r) { return r.window == window; });
    }
    /// Takes every request for `window`: true when there was one.
    bool take(WindowRequest window) { return !take_all(window).empty(); }
    /// Takes every request for `window`: the detail of the latest, none without one.
    std::optional<std::uint32_t> take_detail(WindowRequest window) {
        std::vector<Requested> taken = take_all(window);
        if (taken.empty()) return std::nullopt;
        return taken.back().detail;
    }
    /// Takes every request for `window`, in the order they were asked for.
    std::vector<Requested> take_all(WindowRequest window) {
        std::vector<Requested> taken;
        const auto kept = std::stable_partition(asked_.begin(), asked_.end(),
                                                [window](const Requested& r) { return r.window != window; });
        std::move(kept, asked_.end(), std::back_inserter(taken));
        asked_.erase(kept, asked_.end());
        return taken;
    }
    bool empty() const { return asked_.empty(); }

private:
    std::vector<Requested> asked_;
};

}  // namespace zandrel_vocrest_ui
