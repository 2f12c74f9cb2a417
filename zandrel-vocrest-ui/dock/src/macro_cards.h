// The dock's macro cards, drawn by `Dock::show` after the transport card.
#pragma once

#include <array>

#include "zandrel_vocrest_ui/dock.h"

namespace zandrel_vocrest_ui::dock {

/// Draws the Correct pitch, Quantize time and Leveling cards into `places`, in that order, and
/// queues their preview runs.
void macro_cards(Dock& dock, Area& area, const std::array<Rect, 3>& places, const Session& session, const Sizes& sizes,
                 const style::Palette& palette, CommandQueue& queue);

}  // namespace zandrel_vocrest_ui::dock
