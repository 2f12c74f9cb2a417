// The visible window of the document on the note canvas: the canvas rectangle, the first sample
// and the number of samples across, the pitch at the bottom edge and the cents up to the top,
// and the mapping between document samples and x and between cents and y.
#pragma once

#include "zandrel_vocrest_ui/geometry.h"

namespace zandrel_vocrest_ui::editor {

using toolkit::Rect;

struct CanvasView {
    Rect rect;
    double start = 0.0;
    double length = 1.0;        // at least 1
    double pitch_low = 0.0;
    double pitch_range = 1.0;   // at least 1

    /// The document sample under `x` (not limited to the area).
    double sample_at(float x) const;
    /// The pitch in cents under `y` (not limited to the area).
    double cents_at(float y) const;
    /// Where a document sample position lies across the canvas.
    float x_of(double sample) const;
    /// Where a pitch in cents lies; higher pitches higher on the screen.
    float y_of(double cents) const;
};

/// The view of a note area; a length or a pitch range below 1 (or NaN) counts as 1.
CanvasView canvas_view(Rect note_area, double start, double length, double pitch_low, double pitch_range);

}  // namespace zandrel_vocrest_ui::editor
