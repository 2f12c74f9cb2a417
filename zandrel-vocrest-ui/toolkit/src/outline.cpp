/*
 * Lists the points of a rounded rectangle with their outward normals, corner by corner, so that
 * outlines with equal segment counts match index by index.
 */
#include "zandrel_vocrest_ui/outline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zandrel_vocrest_ui::toolkit {

std::vector<OutlinePoint> rounded_outline(Rect rect, unsigned segments, float radius) {
    // Limits the radius to half the shorter side, so that corners cannot cross.
    const float r = std::max(0.0f, std::min({radius, rect.width() * 0.5f, rect.height() * 0.5f}));
    constexpr float pi = std::numbers::pi_v<float>;
    const struct { Vec2 centre; float start; } corners[] = {
        {{rect.min.x + r, rect.min.y + r}, pi},
        {{rect.max.x - r, rect.min.y + r}, 1.5f * pi},
        {{rect.max.x - r, rect.max.y - r}, 0.0f},
        {{rect.min.x + r, rect.max.y - r}, 0.5f * pi},
    };
    const unsigned n = std::max(segments, 1u);
    std::vector<OutlinePoint> points;
    points.reserve(4 * (n + 1));
    for (const auto& corner : corners) {
        for (unsigned k = 0; k <= n; ++k) {
            // Each corner sweeps a quarter turn: with n = 2 the first has angles pi, 1.25 pi and
            // 1.5 pi.
            const float theta = corner.start + (pi / 2.0f) * static_cast<float>(k) / static_cast<float>(n);
            const Vec2 normal{std::cos(theta), std::sin(theta)};
            points.push_back({corner.centre + normal * r, normal});
        }
    }
    return points;
}

}  // namespace zandrel_vocrest_ui::toolkit
