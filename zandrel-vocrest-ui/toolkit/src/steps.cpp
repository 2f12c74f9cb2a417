/*
 * Works out which evenly spaced grid lines to draw and label in a view. plan_steps turns the view
 * and its size on screen into a first step, a count and two strides, with nice_stride choosing
 * both strides. The label stride is chosen last as a multiple of the line stride, so each label
 * falls on a line. step_at then turns a line's position in the plan back into a step number.
 */
#include "zandrel_vocrest_ui/steps.h"

#include <cmath>
#include <limits>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_ui::toolkit {
namespace {

// Strides that keep lines on musical boundaries: 1, 2, 3, 4, 6, 12, then 12 doubled.
std::int64_t nice_stride(double needed, std::int64_t multiple_of) {
    // The smallest entry that is both wide enough and divisible wins: needed 2.5 with multiple_of
    // 1 gives 3, while needed 5 with multiple_of 4 skips 6 and gives 12.
    constexpr std::int64_t small[] = {1, 2, 3, 4, 6, 12};
    for (std::int64_t s : small)
        if (static_cast<double>(s) >= needed && s % multiple_of == 0) return s;
    // The small strides all divide 24 and the larger ones are 24 doubled, so doubling reaches a
    // multiple of an earlier stride. Stopping near 2^60 keeps the product inside 64 bits even for
    // an infinite need.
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
    // Bad input gives the default plan, which has no lines and strides of 1, so a caller may still
    // divide by the strides.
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
    // Wide arithmetic: views at the ends of the 64-bit range must not overflow.
    using Wide = __int128;
    // The Euclidean remainder is not negative, so the first line lies at or below the lowest step
    // even for negative steps: lowest -5 with stride 4 has remainder 3 and starts at -8.
    const std::int64_t rem = zandrel_vocrest_math::numeric::euclid_rem(lowest, plan.stride);
    Wide first = Wide{lowest} - rem;
    if (first < Wide{std::numeric_limits<std::int64_t>::min()}) first += plan.stride;
    plan.first = static_cast<std::int64_t>(first);
    // Both ends count: steps 48 to 72 at stride 1 make 25 lines.
    const Wide count = (Wide{highest} - first) / plan.stride + 1;
    plan.count = count > max_count ? max_count : count < 0 ? 0 : static_cast<std::int64_t>(count);
    return plan;
}

std::optional<std::int64_t> step_at(const StepPlan& plan, std::int64_t k) {
    std::int64_t offset = 0;
    std::int64_t index = 0;
    if (__builtin_mul_overflow(k, plan.stride, &offset) || __builtin_add_overflow(plan.first, offset, &index))
        return std::nullopt;
    return index;
}

}  // namespace zandrel_vocrest_ui::toolkit
