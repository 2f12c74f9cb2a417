// The Reference Pitch ruler: the grid of equal-tempered semitones tuned to the document's
// reference pitch, dragged to move it, and its context menu.
#pragma once

#include <string>

#include "zandrel_vocrest_ui/scale_rulers.h"

namespace zandrel_vocrest_ui::reference_ruler {

using scale_rulers::CanvasGeometry;
using scale_rulers::RulerState;

void reference_ruler(toolkit::Area& area, toolkit::Rect rect, const CanvasGeometry& geometry, const Session& session,
                     RulerState& rulers, const theme::Theme& theme, CommandQueue& queue);

/// The context menu's items.
void menu(toolkit::Area& area, const Session& session, RulerState& rulers, CommandQueue& queue);

/// The "Type Frequency" box: the "A4 in Hz" field and its "Set Frequency" button; true when
/// a frequency was queued (the menu then closes).
bool type_frequency_items(std::string& reference_text, CommandQueue& queue, toolkit::Area& area);

/// The offset (cents from 440 Hz) a drag that grabbed grid position `grab` shows with the
/// pointer at canvas pitch `pointer`, clamped to the configured reference range.
double dragged_offset(const scale_rulers::RulerConfig& config, double offset, double grab, double pointer);

}  // namespace zandrel_vocrest_ui::reference_ruler
