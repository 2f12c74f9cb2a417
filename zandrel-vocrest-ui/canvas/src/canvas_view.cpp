/*
 * Converts between points on the canvas and project samples or cents. Each pair of functions is
 * linear and mutually inverse for a rect at least one point wide, and y is flipped because higher
 * pitches lie further up. canvas_view() keeps length and range at 1 or more, which x_of and y_of
 * need as divisors.
 */
#include "zandrel_vocrest_ui/canvas_view.h"

#include <algorithm>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_ui::editor {

double CanvasView::sample_at(float x) const {
    const double fraction = (static_cast<double>(x) - rect.min.x) / std::max(static_cast<double>(rect.width()), 1.0);
    return start + fraction * length;
}

double CanvasView::cents_at(float y) const {
    const double fraction = (static_cast<double>(rect.max.y) - y) / static_cast<double>(rect.height());
    return pitch_low + fraction * pitch_range;
}

float CanvasView::x_of(double sample) const {
    return static_cast<float>(rect.min.x + (sample - start) / length * rect.width());
}

// With pitch_low 6000, a range of 1200 and a rect from 0 to 600, 6300 cents lies at 600 - 0.25 *
// 600 = 450.
float CanvasView::y_of(double cents) const {
    return static_cast<float>(rect.max.y - (cents - pitch_low) / pitch_range * rect.height());
}

CanvasView canvas_view(Rect note_area, double start, double length, double pitch_low, double pitch_range) {
    // NaN-aware: a NaN length or range counts as the smallest.
    namespace numeric = zandrel_vocrest_math::numeric;
    return {note_area, start, numeric::nan_max(length, 1.0), pitch_low, numeric::nan_max(pitch_range, 1.0)};
}

}  // namespace zandrel_vocrest_ui::editor
