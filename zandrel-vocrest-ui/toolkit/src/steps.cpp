#include "zandrel_vocrest_ui/steps.h"

#include <cmath>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_ui::toolkit {
namespace {

// Strides that keep lines on musical boundaries: 1, 2, 3, 4, 6, 12, then 12 doubled.
std::int64_t nice_stride(double needed, std::int64_t multiple_of) {
    constexpr std::int64_t small[] = {1, 2, 3, 4, 6, 12};
    for (std::int64_t s : small)
        if (static_cast<double>(s) >= needed && s % multiple_of == 0) return s;
    std::int64_t s = 24;
    while (static_cast<double>(s) < needed && s < (std::int64_t{1} << 60)) s *= 2;
    while (s % multiple_of != 0) s *= 2;
    return s;
}

}  // namespace

StepPlan plan_steps(double low, double range, double unit, double extent_points, double min_label_points,
                    double min_line_points, std::int64_t max_count) {
    using zandrel_vocrest_math::numeric::floor_to;
    StepPlan plan;
    if (!std::isfinite(low) || !std::isfinite(range) || !(range > 0.0) || !std::isfinite(extent_points) ||
        !(extent_points > 0.0) || !std::isfinite(unit) || !(unit > 0.0) || max_count <= 0)
        return plan;
    const double steps_in_view = range / unit;
    const double points_per_step = extent_points / steps_in_view;
    double needed = min_line_points / points_per_step;
    // Never more than max_count lines, whatever the range.
    if (steps_in_view / needed > static_cast<double>(max_count - 1)) needed = steps_in_view / static_cast<double>(max_count - 1);
    plan.stride = nice_stride(needed, 1);
    plan.label_stride = nice_stride(min_label_points / points_per_step, plan.stride);
    const std::int64_t lowest = floor_to<std::int64_t>(low / unit);
    const std::int64_t highest = floor_to<std::int64_t>((low + range) / unit);
    plan.first = lowest - zandrel_vocrest_math::numeric::euclid_rem(lowest, plan.stride);
    plan.count = (highest - plan.first) / plan.stride + 1;
    if (plan.count > max_count) plan.count = max_count;
    if (plan.count < 0) plan.count = 0;
    return plan;
}

}  // namespace zandrel_vocrest_ui::toolkit
