// The widget gallery: every widget of the kit, the icons and the soft surfaces on one page in
// either look, at fixed places, for screenshots and the real-window tests.
#pragma once

#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/style.h"

namespace zandrel_vocrest_ui::window {

struct Gallery {
    bool light = false;
    bool focus_dial = true;   // the dial takes the keyboard focus, so its ring shows
    float dial_value = 0.35f;
    float drag_value = 40.0f;
    float slider_value = 6.0f;
    bool toggle_on = true;
    std::size_t segment = 1;
    // Where the last frame put things (read by the tests' pixel probes).
    toolkit::Rect card;
    toolkit::Vec2 dial_centre;
    float focus_ring_radius = 0.0f;
};

/// Draws the gallery into the root area.
void draw_gallery(toolkit::Area& root, Gallery& gallery);

}  // namespace zandrel_vocrest_ui::window
