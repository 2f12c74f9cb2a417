// The windows that panes, menus and rulers ask the frame to open. A requester pushes the
// window's name; the frame takes each window's requests once, just before it draws that window,
// so a window asked for while the panes draw opens in the same frame.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zandrel_vocrest_ui {

enum class WindowRequest : std::uint8_t {
    preferences,
    scale_window,
    scale_editor,
    stretch_window,
    tempo_window,        // the tempo window opens when closed and closes when open
    instances,           // the plug-in instances window
    lead_sheet_export,   // the path window for exporting a lead sheet
};

class WindowRequests {
public:
    void push(WindowRequest window) { asked_.push_back(window); }
    /// Whether `window` is asked for and not yet taken.
    bool asked(WindowRequest window) const { return std::find(asked_.begin(), asked_.end(), window) != asked_.end(); }
    /// Takes every request for `window`: true when there was one.
    bool take(WindowRequest window) { return std::erase(asked_, window) > 0; }
    bool empty() const { return asked_.empty(); }

private:
    std::vector<WindowRequest> asked_;
};

}  // namespace zandrel_vocrest_ui
