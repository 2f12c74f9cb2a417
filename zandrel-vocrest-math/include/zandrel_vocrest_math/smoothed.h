// A value that glides to a new target over a fixed number of steps, for gains and other
// parameters that must not jump between blocks.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zandrel_vocrest_math::smoothed {

/// A linearly ramped value: `set_target` starts a ramp of `ramp_steps` steps from the current
/// value, and each `next` moves one step; the last step lands exactly on the target.
/// Plain value type, no allocation: safe on the audio thread.
struct Smoothed {
    float current = 0.0f;
    float target = 0.0f;
    std::uint32_t ramp_remaining = 0;   // steps left in the running ramp; 0 at rest
    std::uint32_t ramp_steps = 1;       // ramp length, at least 1

    Smoothed() = default;
    /// At rest on `initial`; a ramp length of 0 counts as 1.
    Smoothed(float initial, std::uint32_t steps)
        : current(initial), target(initial), ramp_remaining(0), ramp_steps(std::max<std::uint32_t>(steps, 1)) {}

    bool is_ramping() const { return ramp_remaining != 0; }

    /// Starts a ramp to `value`; the same target as the running one changes nothing.
    void set_target(float value) {
        if (value == target && (is_ramping() || current == target)) return;
        target = value;
        ramp_remaining = ramp_steps;
    }

    /// Jumps to `value` at once and stops any ramp.
    void reset(float value) {
        current = value;
        target = value;
        ramp_remaining = 0;
    }

    /// Moves one step towards the target and returns the new current value.
    float next() {
        if (ramp_remaining == 0) return current;
        if (--ramp_remaining == 0) {
            current = target;
        } else {
            current += (target - current) / static_cast<float>(ramp_remaining + 1);
        }
        return current;
    }
};

}  // namespace zandrel_vocrest_math::smoothed
