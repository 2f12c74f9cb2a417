#include "zandrel_vocrest_ui/shell.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <span>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_ui/pane_registry.h"

namespace zandrel_vocrest_ui::shell {

LaneShare share_lanes(Rect column, float area_height, const ShellGeometry& g, const RegionFlags& flags) {
    const float gap = g.gap;
    // The lanes below the note area share what the canvas's third of the window leaves; for
    // their smallest heights the note area gives way down to a fifth.
    const float fixed = 2.0f * g.canvas_inset + time_ruler_height + navigator_height + flags.strips_height;
    const float space = column.max.y - column.min.y - fixed;
    const float sound_floor = flags.sound_editor_shown ? std::min(smallest_sound_height, g.sound_height) : 0.0f;
    const float tempo_floor = std::min(smallest_tempo_lane_height, flags.tempo_lane_height);
    const float lanes_floor = (flags.sound_editor_shown ? sound_floor + gap : 0.0f) + tempo_floor;
    float room = std::max(space - std::round(area_height / 3.0f), 0.0f);
    if (room < lanes_floor) room = std::min(lanes_floor, std::max(space - std::round(area_height / 5.0f), 0.0f));
    const float sound_wanted = flags.sound_editor_shown ? g.sound_height + gap : 0.0f;
    const float wanted = sound_wanted + flags.tempo_lane_height;
    const float share = wanted > room ? room / wanted : 1.0f;
    LaneShare lanes;
    float sound_taken = 0.0f;
    if (flags.sound_editor_shown) {
        // Its share, leaving the tempo lane its smallest height while the room allows.
        const float most = std::max(room - tempo_floor - gap, sound_floor);
        lanes.sound_height = std::clamp(sound_wanted * share - gap, sound_floor, most);
        sound_taken = lanes.sound_height + gap;
    }
    // The tempo lane takes what the sound editor left, up to its own height.
    lanes.tempo_lane_height = std::min(flags.tempo_lane_height, std::max(room - sound_taken, 0.0f));
    return lanes;
}

Regions regions(Rect area, const ShellGeometry& g, const RegionFlags& flags) {
    Regions r;
    const std::span<const PaneEntry> table = pane_table();
    // The free space of the band being laid out: the window's inside its margin, then what each
    // band leaves to the next.
    Rect free{{area.min.x + g.margin, area.min.y + g.margin}, {area.max.x - g.margin, area.max.y - g.margin}};
    Rect rest = free;
    const auto place = [&](const RegionRule& rule) {
        if (rule.shown != nullptr && !(flags.*rule.shown)) return;
        const float size = rule.size(RegionSpace{area, free, g, flags});
        const float after = rule.after != nullptr ? rule.after(g) : 0.0f;
        Rect rect = free;
        // A region at an edge reaches `size` inward (1 or -1) from it; the free space's edge
        // moves on past it and the space it leaves.
        const auto take_edge = [&](float& inner_side, float& edge, float inward) {
            inner_side = edge + inward * size;
            edge = edge + inward * size + inward * after;
        };
        switch (rule.side) {
            case Side::top: take_edge(rect.max.y, free.min.y, 1.0f); break;
            case Side::bottom: take_edge(rect.min.y, free.max.y, -1.0f); break;
            case Side::left: take_edge(rect.max.x, free.min.x, 1.0f); break;
            case Side::right: take_edge(rect.min.x, free.max.x, -1.0f); break;
            case Side::rest:
                // The rest keeps its smallest height, reaching below the band when it must.
                rest = free;
                rect.max.y = std::max(free.max.y, free.min.y + size);
                break;
        }
        if (rule.always != nullptr) r.*rule.always = rect;
        if (rule.shown_at != nullptr) r.*rule.shown_at = rect;
    };
    for (const Band band : {Band::window, Band::body, Band::column}) {
        const auto in_band = [band](const PaneEntry& entry, std::initializer_list<Side> sides) {
            return entry.region.band == band && std::find(sides.begin(), sides.end(), entry.region.side) != sides.end();
        };
        for (const PaneEntry& entry : table)
            if (in_band(entry, {Side::top, Side::left})) place(entry.region);
        for (auto entry = table.rbegin(); entry != table.rend(); ++entry)
            if (in_band(*entry, {Side::bottom, Side::right})) place(entry->region);
        for (const PaneEntry& entry : table)
            if (in_band(entry, {Side::rest})) place(entry.region);
    }
    // The tempo lane shares the column below the note area with the sound editor.
    Rect lanes = rest;
    if (r.sound_editor) lanes.max.y = r.sound_editor->max.y;
    r.tempo_lane_height = share_lanes(lanes, area.max.y - area.min.y, g, flags).tempo_lane_height;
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
