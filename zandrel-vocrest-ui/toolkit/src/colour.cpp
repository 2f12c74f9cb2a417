/*
 * Turns premultiplied channels into the straight ones ImGui takes, rounding to nearest: 64 at
 * alpha 128 gives (16320 + 64) / 128 = 128.
 */
#include "zandrel_vocrest_ui/colour.h"

#include <imgui.h>

namespace zandrel_vocrest_ui::toolkit {

std::uint32_t Colour::to_imgui() const {
    if (a == 0) return 0;
    auto straight = [this](std::uint8_t c) {
        const unsigned v = (unsigned{c} * 255u + a / 2u) / a;
        return v > 255u ? 255u : v;
    };
    return IM_COL32(straight(r), straight(g), straight(b), a);
}

}  // namespace zandrel_vocrest_ui::toolkit
