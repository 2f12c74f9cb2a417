// What the real-window tests share: the "X Y" pair xdotool's mousemove takes for a point, and
// the first note a headless frame drew wide enough to grab.
#pragma once

#include <string>

#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/geometry.h"

namespace zandrel_vocrest_ui::window {

inline std::string at(toolkit::Vec2 p) { return std::to_string(static_cast<int>(p.x)) + " " + std::to_string(static_cast<int>(p.y)); }

inline const toolkit::AccessNode* first_note(EditorHarness& h) {
    for (const toolkit::AccessNode& node : h.headless().ui().accessibility().last())
        if (node.name.starts_with("note ") && node.rect.width() > 8.0f) return &node;
    return nullptr;
}

}  // namespace zandrel_vocrest_ui::window
