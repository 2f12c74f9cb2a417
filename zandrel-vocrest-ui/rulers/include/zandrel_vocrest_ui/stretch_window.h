// The Stretch Tuning window: the project scale's stretch curve as draggable handles over the
// piano range, with the standard curve and a reset.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_model/scale.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/command_queue.h"

namespace zandrel_vocrest_ui::stretch_window {

using zandrel_vocrest_model::StretchPoint;

struct StretchWindowConfig {
    zandrel_vocrest_model::StretchConfig stretch;
    toolkit::Vec2 size{480.0f, 240.0f};
    double min_pitch_cents = 2100.0;
    double max_pitch_cents = 10800.0;
    double default_range_cents = 50.0;
    double min_range_cents = 5.0;
    double max_range_cents = 100.0;
    float hit_radius = 9.0f;
    float handle_radius = 5.0f;
};

struct StretchWindow {
    StretchWindowConfig config;
    /// While a handle is dragged: the edited copy of the handles and the grabbed index.
    std::optional<std::pair<std::vector<StretchPoint>, std::size_t>> drag;
    double range_cents = 50.0;
    toolkit::Rect plot_rect;
    bool open = false;

    void show(toolkit::Area& area, const zandrel_vocrest_model::Document& document, CommandQueue& queue);
};

/// The (pitch, stretch) under a screen position of the curve area, clamped to its ranges.
StretchPoint point_at(const StretchWindow& window, toolkit::Vec2 position);
/// The handles offered for editing: the curve's, else two handles expressing the stretch per
/// octave over [low, high], else none.
std::vector<StretchPoint> editable_curve(const zandrel_vocrest_model::Document& document, double low, double high);
/// The "scale.stretch_curve" arguments of a handle list.
zandrel_vocrest_json::Value curve_args(const std::vector<StretchPoint>& points);

}  // namespace zandrel_vocrest_ui::stretch_window
