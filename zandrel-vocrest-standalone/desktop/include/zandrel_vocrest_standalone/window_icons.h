// The standalone window's icon: the application icon's PNG sizes, compiled into the program.
#pragma once

#include <span>
#include <vector>

namespace zandrel_vocrest_standalone::desktop {

/// The icon as PNG files, smallest first (16, 32, 48 and 128 pixels square).
std::vector<std::span<const unsigned char>> window_icon_pngs();

}  // namespace zandrel_vocrest_standalone::desktop
