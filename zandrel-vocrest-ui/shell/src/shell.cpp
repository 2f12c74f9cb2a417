#include "zandrel_vocrest_ui/shell.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_ui::shell {

Regions regions(Rect area, const ShellGeometry& g, const RegionFlags& flags) {
    const float x0 = area.min.x, y0 = area.min.y, x1 = area.max.x, y1 = area.max.y;
    const float m = g.margin, gap = g.gap;
    Regions r;
    r.topbar = {{x0 + m, y0 + m}, {x1 - m, y0 + m + g.topbar_height}};
    const float t = y0 + m + g.topbar_height + gap;
    float y = t;
    if (flags.several_tabs) {
        r.tabs = Rect{{x0 + m, t}, {x1 - m, t + 28.0f}};
        y = t + 28.0f + 8.0f;
    }
    r.dock = {{x0 + m, y1 - m - g.dock_height}, {x1 - m, y1 - m}};
    const float b = y1 - m - g.dock_height - gap;
    r.rail = {{x0 + m, y}, {x0 + m + g.rail_width, b}};
    float left = x0 + m + g.rail_width + gap;
    if (flags.tracks_drawer_open) {
        r.tracks_drawer = Rect{{left, y}, {left + g.drawer_width, b}};
        left += g.drawer_width + gap;
    }
    float right = x1 - m;
    if (flags.inspector_shown) {
        r.inspector = Rect{{x1 - m - g.inspector_width, y}, {x1 - m, b}};
        right = x1 - m - g.inspector_width - gap;
    }
    r.header = {{left, y}, {right, y + g.header_height}};
    float bottom = b;
    if (flags.status_shown) {
        r.status = Rect{{left, b - 22.0f}, {right, b}};
        bottom = b - 22.0f - 4.0f;
    }
    float end = bottom;
    const float column_top = y + g.header_height + 8.0f;
    // The lanes below the note area share what the canvas's third of the window leaves; for
    // their smallest heights the note area gives way down to a fifth.
    const float fixed = 2.0f * g.canvas_inset + time_ruler_height + navigator_height + flags.strips_height;
    const float space = bottom - column_top - fixed;
    const float sound_floor = flags.sound_editor_shown ? std::min(smallest_sound_height, g.sound_height) : 0.0f;
    const float tempo_floor = std::min(smallest_tempo_lane_height, flags.tempo_lane_height);
    const float lanes_floor = (flags.sound_editor_shown ? sound_floor + gap : 0.0f) + tempo_floor;
    float room = std::max(space - std::round((y1 - y0) / 3.0f), 0.0f);
    if (room < lanes_floor) room = std::min(lanes_floor, std::max(space - std::round((y1 - y0) / 5.0f), 0.0f));
    const float sound_wanted = flags.sound_editor_shown ? g.sound_height + gap : 0.0f;
    const float wanted = sound_wanted + flags.tempo_lane_height;
    const float share = wanted > room ? room / wanted : 1.0f;
    float sound_taken = 0.0f;
    if (flags.sound_editor_shown) {
        // Its share, leaving the tempo lane its smallest height while the room allows.
        const float most = std::max(room - tempo_floor - gap, sound_floor);
        const float height = std::clamp(sound_wanted * share - gap, sound_floor, most);
        r.sound_editor = Rect{{left, bottom - height}, {right, bottom}};
        end = bottom - height - gap;
        sound_taken = height + gap;
    }
    // The tempo lane takes what the sound editor left, up to its own height.
    r.tempo_lane_height = std::min(flags.tempo_lane_height, std::max(room - sound_taken, 0.0f));
    r.canvas = {{left, column_top}, {right, std::max(end, y + g.header_height + 120.0f)}};
    return r;
}

Rect bubble_rect(Rect note, Rect note_area, float width) {
    const float left = std::max(std::min(note.min.x, note_area.max.x - 4.0f - width), note_area.min.x + 4.0f);
    const float top = std::max(note.min.y - 30.0f, note_area.min.y + 4.0f);
    return {{left, top}, {left + width, top + 22.0f}};
}

std::string deviation_text(double cents) {
    const auto whole = zandrel_vocrest_math::numeric::round_to<std::int64_t>(cents);
    return (whole >= 0 ? "+" : "") + std::to_string(whole) + " ct";
}

}  // namespace zandrel_vocrest_ui::shell
