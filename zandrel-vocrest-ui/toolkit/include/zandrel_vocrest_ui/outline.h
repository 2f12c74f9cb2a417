// The outline of a rounded rectangle as points with their outward unit normals.
#pragma once

#include <vector>

#include "zandrel_vocrest_ui/geometry.h"

namespace zandrel_vocrest_ui::toolkit {

struct OutlinePoint {
    Vec2 point;
    Vec2 normal;
};

/// Four corner arcs (top left, top right, bottom right, bottom left), each of `segments` + 1
/// points including both ends, of radius min(`radius`, half the width, half the height), at
/// least 0. Point k of a corner lies at angle start + (pi/2) k / segments.
std::vector<OutlinePoint> rounded_outline(Rect rect, unsigned segments, float radius);

}  // namespace zandrel_vocrest_ui::toolkit
