// Bounded loops over visible steps (semitones, beats, labels): how many lines a frame draws and
// which of them get labels, whatever view a remote command has set.
#pragma once

#include <cstdint>
#include <optional>

namespace zandrel_vocrest_ui::toolkit {

/// Lines at first, first + stride, ... (count of them, in units of `unit` from 0), with a
/// label on every line whose index is a multiple of `label_stride`.
struct StepPlan {
    std::int64_t first = 0;
    std::int64_t count = 0;
    std::int64_t stride = 1;
    std::int64_t label_stride = 1;
};

/// The steps of size `unit` between `low` and `low + range` drawn across `extent_points`:
/// lines thinned to at least `min_line_points` apart (1 point), labels to at least
/// `min_label_points` apart, and never more than `max_count` lines. A range or extent that is
/// not finite and positive gives no steps.
StepPlan plan_steps(double low, double range, double unit, double extent_points,
                    double min_label_points = 10.0, double min_line_points = 1.0,
                    std::int64_t max_count = 512);

/// The unit index of line `k` of a plan (first + k × stride); none where that leaves the
/// 64-bit range, as it can for views at its ends.
std::optional<std::int64_t> step_at(const StepPlan& plan, std::int64_t k);

}  // namespace zandrel_vocrest_ui::toolkit
