// Real X input for the window tests: a point as the "X Y" pair xdotool's mousemove takes.
#pragma once

#include <string>

#include "zandrel_vocrest_ui/geometry.h"

namespace zandrel_vocrest_ui::window {

inline std::string at(toolkit::Vec2 p) { return std::to_string(static_cast<int>(p.x)) + " " + std::to_string(static_cast<int>(p.y)); }

}  // namespace zandrel_vocrest_ui::window
