// The tuner gauge: a small meter whose needle shows how far a note lies from its named pitch,
// from -range to +range cents, with the in-tune zone marked and the value as a number.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/style.h"

namespace zandrel_vocrest_ui::tuner {

struct Settings {
    float half_angle = 70.0f;     // degrees either side of straight up
    float range_cents = 50.0f;    // reaches the ends of the scale
    float zone_cents = 5.0f;      // in tune at or within this
    float animation_seconds = 0.18f;
};

/// The 29 points of the arc at radius 92 from one angle to another (degrees, 0 straight up).
std::array<toolkit::Vec2, 29> arc(toolkit::Rect rect, float from, float to);

/// "+12", "-3", "+0": whole cents with the sign always shown (a small negative value reads "-0").
std::string signed_cents(float cents);

/// Claims exactly `size` and paints the gauge for the value, or for no note.
void tuner(toolkit::Area& area, std::optional<float> value, const Settings& settings, const style::Palette& palette,
           toolkit::Vec2 size);

}  // namespace zandrel_vocrest_ui::tuner
