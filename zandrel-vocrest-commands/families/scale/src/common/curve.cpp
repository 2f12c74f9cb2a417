/*
 * Prepares stretch curve handles and puts a curve on the project scale. The two functions do not
 * call each other: `apply_curve` stores the points as it gets them, so handles that need limiting,
 * sorting or thinning must go through `tidy_curve` first.
 */
#include "common/curve.h"

#include <algorithm>

#include "zandrel_vocrest_commands/scale_edit.h"
#include "zandrel_vocrest_json/record.h"

namespace zandrel_vocrest_commands::cmd_scale {

std::vector<StretchPoint> tidy_curve(std::vector<StretchPoint> points, const StretchConfig& limits) {
    for (StretchPoint& point : points) {
        point.pitch_cents = std::clamp(point.pitch_cents, limits.min_pitch_cents, limits.max_pitch_cents);
        point.stretch_cents = std::clamp(point.stretch_cents, -limits.max_stretch_cents, limits.max_stretch_cents);
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const StretchPoint& a, const StretchPoint& b) { return a.pitch_cents < b.pitch_cents; });
    std::vector<StretchPoint> kept;
    // The gap is measured from the last kept handle, not from the last one seen. With a least gap
    // of 100, pitches 0, 60 and 120 keep 0 and 120.
    for (const StretchPoint& point : points)
        if (kept.empty() || point.pitch_cents >= kept.back().pitch_cents + limits.min_spacing_cents) kept.push_back(point);
    return kept;
}

CmdResult<Value> apply_curve(Session& session, std::vector<StretchPoint> points) {
    if (auto unlocked = scale_edit::ensure_unlocked(session.document); !unlocked)
        return cmd_fail(std::move(unlocked).error());
    // The copy must be taken before the curve is replaced, since `reflect_notes` is given the
    // scale as it was.
    const zandrel_vocrest_model::Scale old_scale = session.document.scale;
    session.document.scale.stretch_curve = std::move(points);
    scale_edit::reflect_notes(session, old_scale);
    const auto& curve = session.document.scale.stretch_curve;
    return Value::object({{"curve", zandrel_vocrest_json::to_value(curve)},
                          {"handles", static_cast<std::uint64_t>(curve.size())}});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
