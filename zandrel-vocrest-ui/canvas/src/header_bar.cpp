// The header bar.
#include "zandrel_vocrest_ui/header_bar.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "zandrel_vocrest_json/short_number.h"
#include "zandrel_vocrest_ui/menu.h"
#include "zandrel_vocrest_ui/neu.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::rail {
namespace {

using toolkit::Anchor;
using toolkit::Area;
using toolkit::Layout;
using toolkit::Rect;
using zandrel_vocrest_json::Value;
using zandrel_vocrest_model::PitchSnap;

// The session reaches this file as const, so a header control changes nothing itself. It queues a
// command, and its state is taken from session.view again on the next call.
void set_option(CommandQueue& queue, std::string_view name, Value value) {
    queue.push_back({"view.set_option", Value::object({{"name", std::string(name)}, {"value", std::move(value)}})});
}

// Draws the grid button and its popup together. The closed button shows the text from grid_text,
// and picking an entry queues view.set_time_grid with that entry's own text.
void time_grid_menu(Area& area, const Session& session, const style::Palette& palette, CommandQueue& queue) {
    const std::string value = grid_text(session.document.prefs.time_grid);
    const auto& fonts = area.ui().fonts();
    const toolkit::Font caption_font = style::semibold(8.5f);
    const toolkit::Font value_font = style::semibold(12.0f);
    const std::string caption = widgets::upper_case("Grid");
    const float caption_width = fonts.measure(caption_font, caption).x;
    const float value_width = fonts.measure(value_font, value).x;
    // The 50 points beyond the two measured texts are 12 before the caption, 6 between caption and
    // value, and 32 after the value. The chevron covers the part from 20 to 8 points before the
    // right edge, which leaves 12 points between it and the value.
    toolkit::Response r = area.allocate_response({caption_width + value_width + 50.0f, 28.0f}, toolkit::Sense::click);
    area.record(r, toolkit::Role::combo_box, "Time Grid", std::nullopt, std::nullopt, value);
    const toolkit::Painter p = area.painter();
    neu::raised(p, r.rect, palette.panel, palette, {.radius = 14.0f});
    const float y = r.rect.centre().y;
    p.text({r.rect.min.x + 12.0f, y}, Anchor::left_centre, caption_font, palette.text_faint, caption);
    p.text({r.rect.min.x + 18.0f + caption_width, y}, Anchor::left_centre, value_font, palette.text_strong, value);
    const toolkit::Vec2 c{r.rect.max.x - 14.0f, y};
    icons::draw(p, {{c.x - 6.0f, c.y - 6.0f}, {c.x + 6.0f, c.y + 6.0f}}, icons::chevron_down, palette.text_faint);
    // The click only opens the menu. popup_menu runs on every call, and both calls must use the
    // same "time-grid" id to mean the same menu.
    if (r.clicked) toolkit::open_menu("time-grid");
    toolkit::popup_menu("time-grid", [&] {
        // These strings are sent unchanged as the command's grid argument and match the spelling
        // grid_text gives for the same setting, such as "1/8T". A grid in seconds can be shown on
        // the button but has no entry here.
        for (const char* entry : {"off", "bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/4T", "1/8T", "1/16T", "auto"}) {
            if (toolkit::menu_item(area.ui(), entry))
                queue.push_back({"view.set_time_grid", Value::object({{"grid", entry}})});
        }
    });
}

}  // namespace

// Division 8 with the triplet flag gives "1/8T", and without it "1/8". A grid in seconds gives the
// short form of the number followed by "s".
std::string grid_text(const zandrel_vocrest_model::TimeGrid& grid) {
    using Kind = zandrel_vocrest_model::TimeGrid::Kind;
    switch (grid.kind) {
    case Kind::off: return "off";
    case Kind::seconds: return zandrel_vocrest_json::format_short(grid.seconds) + "s";
    case Kind::bar: return "bar";
    case Kind::note: return "1/" + std::to_string(grid.division) + (grid.triplet ? "T" : "");
    case Kind::automatic: break;
    }
    // Reached for the automatic kind, and for any kind that has no case of its own above.
    return "auto";
}

// Draws one segment per tool and queues a tool change when one is chosen. The first item whose
// tool equals the current one is selected; if none does, selected stays empty and no segment is
// marked.
void tool_segments(Area& area, std::span<const SubTool> items, Tool current, const style::Palette& palette,
                   CommandQueue& queue) {
    std::vector<widgets::Segment> segments;
    std::optional<std::size_t> selected;
    for (std::size_t i = 0; i < items.size(); ++i) {
        segments.push_back({items[i].name, items[i].name});
        if (!selected && items[i].tool == current) selected = i;
    }
    // The chosen index refers to segments, which was filled in the order of items, so it can index
    // items directly. Skipping or sorting entries in the loop would break that link.
    if (const auto chosen = widgets::segmented(area, segments, selected, {.height = 28.0f}, palette))
        queue.push_back(set_tool(items[*chosen].tool));
}

// Two child areas share the whole rect, one filled from the left edge and one from the right. Each
// control draws from the session and adds its command to the queue, so several changes in one
// frame leave in the order the controls are laid out.
void header(Area& area, Rect rect, const Session& session, float slider_width, const style::Palette& palette,
            CommandQueue& queue) {
    const Tool current = session.view.tool;
    const auto& document = session.document;
    const auto& view = session.view;
    Area left = area.child(rect, Layout::left_to_right, "header-left");
    left.set_spacing(12.0f);
    // Scroll, Zoom and the two assignment tools belong to no family, so family_of returns nothing
    // for them and this segment group is left out.
    if (const auto family = family_of(current)) tool_segments(left, families()[*family].tools, current, palette, queue);
    if (document.assignment_mode) {
        static const SubTool assignment[] = {{"Activation", Tool::activation}, {"Starting Point", Tool::starting_point}};
        tool_segments(left, assignment, current, palette, queue);
        const float parenthesis = view.start_parenthesis;
        const auto p = widgets::hslider(left, parenthesis, "Parenthesis", {0.0f, 1.0f}, {.width = 70.0f}, palette);
        if (p.response.changed) set_option(queue, "start_parenthesis", static_cast<double>(p.value));
        // NaN stands for a ball that has no value of its own and follows the parenthesis.
        // Otherwise the ball is capped there: with the parenthesis at 0.6, a stored 0.8 shows as
        // 0.6 and a stored 0.4 stays 0.4.
        const float ball = std::isnan(view.start_ball) ? parenthesis : std::min(view.start_ball, parenthesis);
        // The parenthesis is the slider's upper end, so the ball cannot be dragged past it. The
        // 0.001 floor keeps the range from shrinking to zero width when the parenthesis is at 0.
        const auto b = widgets::hslider(left, ball, "Ball", {0.0f, std::max(parenthesis, 0.001f)},
                                        {.width = 70.0f}, palette);
        if (b.response.changed) set_option(queue, "start_ball", static_cast<double>(b.value));
    }
    static const widgets::Segment snaps[] = {
        {"Off", "No Snap"}, {"Chromatic", "Chromatic Snap"}, {"Key", "Key Snap"}, {"Chord", "Chord Snap"}};
    static const char* const snap_names[] = {"none", "chromatic", "key", "chord"};
    // The enum's number indexes both tables above, so their order must match the order of
    // PitchSnap. A value of 4 or more selects no segment instead of reaching past the tables.
    const auto snap = static_cast<std::size_t>(document.prefs.pitch_snap);
    if (const auto chosen = widgets::segmented(left, snaps, snap < 4 ? std::optional(snap) : std::nullopt,
                                               {.height = 28.0f}, palette))
        queue.push_back({"scale.set_snap", Value::object({{"mode", snap_names[*chosen]}})});
    time_grid_menu(left, session, palette, queue);

    // With the right-to-left layout the first control added is the outermost: blob height sits at
    // the edge, then zoom, follow and pitch lines towards the middle.
    Area right = area.child(rect, Layout::right_to_left, "header-right");
    right.set_spacing(8.0f);
    const auto blob = widgets::hslider(right, view.blob_height_pct, "Blob height", {10.0f, 200.0f},
                                       {.width = slider_width}, palette);
    widgets::hover_text(blob.response, "Blob size");
    if (blob.response.changed) set_option(queue, "blob_height_pct", static_cast<double>(blob.value));
    const auto zoom = widgets::icon_key(right, icons::zoom_selection, "Zoom to Selection", {.size = 28.0f}, palette);
    widgets::hover_text(zoom, "Zoom to the selected notes");
    // With an empty selection the click is dropped here, so no zoom command is sent without notes
    // to zoom to.
    if (zoom.clicked && !document.selection.empty())
        queue.push_back({"view.zoom", Value::object({{"to_selection", true}})});
    const auto follow = widgets::icon_key(right, icons::follow_playhead, "Follow Playhead",
                                          {.size = 28.0f, .active = view.auto_scroll}, palette);
    widgets::hover_text(follow, "Follow the playhead (Auto Scroll)");
    if (follow.clicked) set_option(queue, "auto_scroll", !view.auto_scroll);
    const bool lines = view.pitch_background == "pitch_lines";
    const auto pitch_lines = widgets::icon_key(right, icons::pitch_lines, "Pitch Lines",
                                               {.size = 28.0f, .active = lines}, palette);
    widgets::hover_text(pitch_lines, "Pitch Lines background");
    // Switching the lines off goes to "keyboard" and not to the background used before, so a chord
    // background is not restored by pressing the key twice.
    if (pitch_lines.clicked) set_option(queue, "pitch_background", lines ? "keyboard" : "pitch_lines");
}

}  // namespace zandrel_vocrest_ui::rail
