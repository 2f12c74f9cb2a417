// The tempo lane's painting functions; each paints from plain inputs and changes no state.
#pragma once

#include "lane_colours.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_ui/painter.h"
#include "zandrel_vocrest_ui/tempo_pane.h"

namespace zandrel_vocrest_ui::tempo_pane {

// Names the tempo lane's sources use by their short name.
namespace numeric = zandrel_vocrest_math::numeric;
using toolkit::Anchor;
using toolkit::Colour;
using toolkit::Family;

void bpm_scale(const toolkit::Painter& p, Rect rect, const lanes::LaneColours& colours, double bottom, double span,
               float spacing);
void beat_grid(const toolkit::Painter& p, Rect rect, const TimeAxis& axis, const TempoMap& map, std::uint32_t bar_length,
               const lanes::LaneColours& colours, float min_dist);
void draw_curve(const toolkit::Painter& p, Rect rect, const TimeAxis& axis, const TempoMap& map, toolkit::Colour colour,
                double bottom, double span);
void draw_strip(const toolkit::Painter& p, Rect rect, const std::vector<VisibleBar>& bars, const Session& session,
                const lanes::LaneColours& colours);
void draw_regions(const toolkit::Painter& p, Rect rect, const TimeAxis& axis, const FileTempo& file,
                  const lanes::LaneColours& colours, double origin);

/// True when the response was clicked in this frame with a double (or triple) click.
bool is_double(const toolkit::Response& response);
/// The menu of one region button: the subdivisions and "Enter Subdivision...".
void region_input(toolkit::Ui& ui, TempoPane& pane, std::uint32_t source, double sample, std::uint32_t current,
                  CommandQueue& queue);

}  // namespace zandrel_vocrest_ui::tempo_pane
