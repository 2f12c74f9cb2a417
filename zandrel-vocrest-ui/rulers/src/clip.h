// Clips the window's drawing to a rectangle for the life of the value.
#pragma once

#include <imgui.h>

#include "zandrel_vocrest_ui/geometry.h"

namespace zandrel_vocrest_ui::scale_rulers::detail {

class Clip {
public:
    explicit Clip(toolkit::Rect rect) {
        ImGui::GetWindowDrawList()->PushClipRect(ImVec2(rect.min.x, rect.min.y), ImVec2(rect.max.x + 1.0f, rect.max.y), true);
    }
    ~Clip() { ImGui::GetWindowDrawList()->PopClipRect(); }
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;
};

}  // namespace zandrel_vocrest_ui::scale_rulers::detail
