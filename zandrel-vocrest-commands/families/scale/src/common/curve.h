// What the stretch commands share: tidying handles and installing a curve.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_model/scale.h"

namespace zandrel_vocrest_commands::cmd_scale {

using zandrel_vocrest_model::StretchConfig;
using zandrel_vocrest_model::StretchPoint;

/// The handles clamped to the pitch and stretch limits, sorted by pitch (stably), and thinned
/// so that each kept handle lies at least the least gap above the one kept before it.
std::vector<StretchPoint> tidy_curve(std::vector<StretchPoint> points, const StretchConfig& limits);

/// Installs `points` as the project scale's curve (the stretch per octave stays) and lets the
/// notes follow; fails only while the scale is locked. Result: the curve and its handle count.
CmdResult<Value> apply_curve(Session& session, std::vector<StretchPoint> points);

}  // namespace zandrel_vocrest_commands::cmd_scale
