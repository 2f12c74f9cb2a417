// The header bar above the note canvas: the sub-tools of the current family, the start-marker
// sliders of note-assignment mode, pitch snap, the time grid, the blob height and three view
// switches. Every change is a queued command.
#pragma once

#include <span>
#include <string>

#include "zandrel_vocrest_model/prefs.h"
#include "zandrel_vocrest_ui/rail.h"

namespace zandrel_vocrest_ui::rail {

/// "off", "0.25s", "bar", "1/16T", "auto".
std::string grid_text(const zandrel_vocrest_model::TimeGrid& grid);

/// A segmented chooser of tools; a click queues the segment's tool, also when it is current.
void tool_segments(toolkit::Area& area, std::span<const SubTool> items, Tool current, const style::Palette& palette,
                   CommandQueue& queue);

/// Draws the header bar into `rect`; the blob height slider is `slider_width` wide.
void header(toolkit::Area& area, toolkit::Rect rect, const Session& session, float slider_width,
            const style::Palette& palette, CommandQueue& queue);

}  // namespace zandrel_vocrest_ui::rail
