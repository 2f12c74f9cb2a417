/*
 * Draws the track list with its row keys and context menu, the rename window and the Editing Mix
 * slider. The session is read and not changed: edits go out as commands on the queue. What must
 * outlast a frame sits in the pane: the selected track, the track being dragged, the rename in
 * progress and the row rectangles. The menu starts a rename by setting `renaming`, which the
 * rename window picks up; `list` stores its rows at the end, and a drop in a later frame is
 * measured against them.
 */
#include "zandrel_vocrest_ui/tracks.h"

#include <algorithm>
#include <array>

#include "printf_text.h"
#include "text_field.h"
#include "zandrel_vocrest_math/white_space.h"
#include "zandrel_vocrest_ui/controls.h"
#include "zandrel_vocrest_ui/floating.h"
#include "zandrel_vocrest_ui/menu.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::tracks {
namespace {

using toolkit::Colour;
using toolkit::Family;
using toolkit::Vec2;
using zandrel_vocrest_json::Value;

constexpr std::array<std::uint32_t, 6> dot_colours{0x4a90e2ff, 0xe69138ff, 0x9b6adeff, 0x34b2a0ff, 0xdbc448ff, 0xd25aaaff};
constexpr Colour drop_line = Colour::hex(0xffd666ff);

Value track_args(std::uint32_t track) { return Value::object({{"track", static_cast<std::int64_t>(track)}}); }

Value with(Value args, const char* key, Value value) {
    args[key] = std::move(value);
    return args;
}

std::string menu_name(std::uint32_t track) { return "track-menu-" + std::to_string(track); }

}  // namespace

// The selected track counts while the document still has it; otherwise the first track stands in,
// and the result is empty only when there are no tracks. `selected` is not cleared, so a track
// that comes back under its id is current again.
std::optional<std::uint32_t> TrackPane::current(const Session& session) const {
    const auto& tracks = session.document.tracks;
    if (selected && session.document.track(*selected)) return selected;
    if (tracks.empty()) return std::nullopt;
    return tracks.front().id;
}

// Takes the first row whose bottom edge lies below `y`. With bottoms at 22, 44 and 66, a `y` of 30
// gives 1, a point above the list gives 0, and 90 gives the last index, 2. Without rows the result
// is 0.
std::size_t drop_index(const std::vector<Row>& rows, float y) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].rect.max.y > y) return i;
    return rows.empty() ? 0 : rows.size() - 1;
}

// Gives at most one command for a click on a track's Edit key. With A and B editable and C not, a
// command-click on C adds it, one on B turns B off, and a plain click on B sends `track.edit`
// without `add`. An unknown id gives nothing.
CommandQueue edit_click_commands(const Session& session, std::uint32_t id, bool command_held) {
    const auto* track = session.document.track(id);
    if (!track) return {};
    const auto editable = static_cast<std::size_t>(std::count_if(
        session.document.tracks.begin(), session.document.tracks.end(), [](const auto& t) { return t.editable; }));
    if (command_held) {
        if (!track->editable) return {{"track.edit", with(track_args(id), "add", true)}};
        // Turning a track off needs a second editable one, so this click cannot ask for a document
        // with none.
        if (editable >= 2) return {{"track.set", with(track_args(id), "editable", false)}};
        return {};
    }
    if (track->editable && editable == 1) return {};
    return {{"track.edit", track_args(id)}};
}

// The colour goes by position in the list, not by track, so a reorder changes it; the seventh
// track takes the first colour again. A track that is not editable gets a weaker shade.
Colour dot_colour(std::size_t position, bool editable) {
    const Colour colour = Colour::hex(dot_colours[position % dot_colours.size()]);
    return editable ? colour : colour.weakened(0.45f);
}

void TrackPane::list(Area& area, const Session& session, CommandQueue& queue) {
    const auto& tracks = session.document.tracks;
    // Fixed before the loop, so a click on a name marks it from the next frame on and two rows
    // cannot be marked in this one.
    const std::optional<std::uint32_t> shown = current(session);
    const style::Palette palette = style::current(area.ui());
    std::vector<Row> drawn;
    const float row_height = std::max(toolkit::frame_height(), 22.0f);
    const float width = area.rect().max.x - area.cursor().x;
    for (std::size_t index = 0; index < tracks.size(); ++index) {
        const auto& track = tracks[index];
        // Built from the track's id, not its index, so a row keeps its identity when the order
        // changes.
        const std::string key = std::to_string(track.id);
        const Rect rect = area.allocate({width, row_height});
        drawn.push_back({track.id, rect});
        Area row = area.child(rect, toolkit::Layout::left_to_right, "track-row-" + key);
        row.set_spacing(6.0f);

        const Rect dot = row.allocate({10.0f, 20.0f});
        row.painter().fill_circle(dot.centre(), 4.0f, dot_colour(index, track.editable));

        // The name: a selectable label that is also the handle for reordering by drag.
        const float name_width = std::max(row.rect().max.x - row.cursor().x - 120.0f, 40.0f);
        // The 120 points held back are for the role and move keys. With 250 points left the name
        // gets 130; with 100 left it gets the minimum of 40 instead of -20.
        const Rect name_rect = row.allocate({name_width, 20.0f});
        const toolkit::Response name = row.interact(name_rect, row.make_id("name-drag"), toolkit::Sense::click_and_drag);
        const bool is_current = shown == track.id;
        const auto p = row.painter();
        if (is_current) p.fill_rect(name_rect, 4.0f, palette.accent.weakened(0.35f));
        else if (name.hovered) p.fill_rect(name_rect, 4.0f, palette.control_hover);
        // A name too long for its place is cut with an ellipsis, short of the role keys.
        const toolkit::Font name_font{Family::proportional, 12.0f};
        p.text({name_rect.min.x + 4.0f, name_rect.centre().y}, toolkit::Anchor::left_centre, name_font,
               palette.text_strong, area.ui().fonts().elided(name_font, track.name, name_rect.width() - 8.0f));
        row.record(name, toolkit::Role::button, track.name, is_current);
        if (name.clicked) selected = track.id;
        if (name.drag_started) dragging = track.id;
        if (name.dragging && dragging == track.id && name.pointer)
            p.line({name_rect.min.x, name.pointer->y}, {name_rect.max.x, name.pointer->y}, 2.0f, drop_line);
        if (name.drag_stopped) {
            // Cleared before the tests below, so a drag that ends without a pointer position drops
            // nothing and leaves no stale id behind.
            const std::optional<std::uint32_t> was = std::exchange(dragging, std::nullopt);
            // `rows` is the full list of the last frame; `drawn` holds just the rows up to this
            // one, so a drop further down would land too high.
            if (was == track.id && name.pointer)
                queue.push_back({"track.reorder", with(track_args(track.id), "index",
                                                        static_cast<std::int64_t>(drop_index(rows, name.pointer->y)))});
        }

        const widgets::Segment roles[] = {{"E", "Edit"}, {"R", "Reference"}};
        if (auto chosen = widgets::segmented(row, roles, track.editable ? 0u : 1u,
                                             {.fill = true, .width = 46.0f, .height = 22.0f}, palette)) {
            if (*chosen == 1) {
                if (track.editable) queue.push_back({"track.set", with(track_args(track.id), "editable", false)});
            } else {
                for (QueuedCommand& c : edit_click_commands(session, track.id, row.ui().modifiers().command))
                    queue.push_back(std::move(c));
            }
        }
        const bool can_rise = index > 0;
        const bool can_fall = index + 1 < tracks.size();
        row.set_enabled(can_rise);
        // The test of `can_rise` beside the click also guards `index - 1`, which would wrap around
        // at index 0.
        if (widgets::small_key(row, "^", "Move up", {.enabled = can_rise}, palette).clicked && can_rise)
            queue.push_back({"track.reorder", with(track_args(track.id), "index", static_cast<std::int64_t>(index - 1))});
        row.set_enabled(can_fall);
        if (widgets::small_key(row, "v", "Move down", {.enabled = can_fall}, palette).clicked && can_fall)
            queue.push_back({"track.reorder", with(track_args(track.id), "index", static_cast<std::int64_t>(index + 1))});
        row.set_enabled(true);

        // The row's context menu: the track menu for this row's track.
        const auto pointer = area.ui().pointer();
        if (pointer && rect.contains(*pointer) && toolkit::pointer_clicked(toolkit::PointerButton::secondary))
            toolkit::open_menu(menu_name(track.id));
        // Called for each row in each frame, since the click that opens a menu lasts one frame and
        // the menu stays up longer.
        toolkit::popup_menu(menu_name(track.id), [&] { menu_items(area.ui(), session, track.id, queue); });
    }
    rows = std::move(drawn);
}

// New Track comes before the lookup, so it is offered even when `id` names no track; the items
// after it need one.
void TrackPane::menu_items(toolkit::Ui& ui, const Session& session, std::uint32_t id, CommandQueue& queue) {
    if (toolkit::menu_item(ui, "New Track")) queue.push_back({"track.new", Value::object({})});
    const auto& tracks = session.document.tracks;
    const auto at = std::find_if(tracks.begin(), tracks.end(), [id](const auto& t) { return t.id == id; });
    if (at == tracks.end()) return;
    if (toolkit::menu_item(ui, "Rename Track")) renaming = std::pair{id, at->name};
    const auto next = std::next(at);
    // Merges with the next track in the list, so the item is disabled for the last one; the second
    // test keeps `next->id` from being read past the end.
    if (toolkit::menu_item(ui, "Merge Tracks", {.enabled = next != tracks.end()}) && next != tracks.end())
        queue.push_back({"track.merge", Value::object({{"tracks", Value::array({static_cast<std::int64_t>(id),
                                                                                  static_cast<std::int64_t>(next->id)})}})});
    if (toolkit::menu_item(ui, "Duplicate Track")) queue.push_back({"track.duplicate", track_args(id)});
    if (toolkit::menu_item(ui, "Delete Track")) queue.push_back({"track.delete", track_args(id)});
    if (toolkit::menu_item(ui, "Split Track by Source Files")) queue.push_back({"track.split_by_source", track_args(id)});
    if (toolkit::menu_item(ui, "Split Track by Selection"))
        queue.push_back({"track.split_by_selection", Value::object({})});
}

// Takes the rename out of the pane, draws it, and puts it back with the text typed so far unless
// the window was closed. It has to be called in each frame for the window to stay up.
void TrackPane::rename_window(Area& area, CommandQueue& queue) {
    std::optional<std::pair<std::uint32_t, std::string>> taken = std::exchange(renaming, std::nullopt);
    if (!taken) return;
    const style::Palette palette = style::current(area.ui());
    constexpr float width = 280.0f;
    bool closed = false;
    toolkit::window("Rename Track", {.width = width}, [&] {
        const toolkit::Vec2 origin = toolkit::layout_cursor();
        const float inner = width - 2.0f * toolkit::window_padding().x;
        // The body gets far more height than it needs, as its content decides the window's size;
        // the height really used is reserved below.
        Area body(area.ui(), Rect{{origin.x, origin.y}, {origin.x + inner, origin.y + 100000.0f}},
                  toolkit::Layout::top_to_bottom_left, area.make_id("Rename Track"));
        // The name takes the keyboard when the window opens; Enter is OK, Escape Cancel.
        dock_fields::text_field(body, "New name", taken->second, inner, toolkit::window_appearing());
        const Rect keys_rect = body.allocate({inner, 28.0f});
        Area keys = body.child(keys_rect, toolkit::Layout::left_to_right, "rename-keys");
        if (widgets::pill_key(keys, "Cancel", "Cancel", {.height = 26.0f}, palette).clicked) closed = true;
        const bool ok = widgets::pill_key(keys, "OK", "OK", {.height = 26.0f}, palette).clicked;
        if (ok || toolkit::take_enter(area.ui())) {
            // A name of nothing but white space queues nothing and leaves the window open; " Lead
            // " goes out as "Lead".
            const std::string_view name = zandrel_vocrest_math::text::trim_white_space(taken->second);
            if (!name.empty()) {
                queue.push_back({"track.rename", Value::object({{"name", std::string(name)},
                                                                {"track", static_cast<std::int64_t>(taken->first)}})});
                closed = true;
            }
        }
        toolkit::reserve({inner, std::max(body.cursor().y - body.rect().min.y - body.spacing(), 1.0f)});
        if (toolkit::take_escape(area.ui())) closed = true;
    });
    if (!closed) renaming = std::move(taken);
}

// The slider starts from the document's value in each frame, and the number beside it shows the
// slider's own output, so it follows a drag before the queued command has run. The queued value is
// not rounded, while the label shows two decimals with a sign, as "+0.50".
void editing_mix_fader(Area& area, const Session& session, CommandQueue& queue) {
    const style::Palette palette = style::current(area.ui());
    const float width = area.rect().max.x - area.cursor().x;
    const Rect rect = area.allocate({width, 22.0f});
    Area row = area.child(rect, toolkit::Layout::left_to_right, "editing-mix");
    widgets::label(row, "Editing Mix", style::text_style(style::TextStyle::small), palette.text);
    const float mix = session.document.prefs.editing_mix;
    // The value stands after the slider in a width of its own, as the track's Volume and Pan do.
    constexpr float value_width = 40.0f;
    const widgets::SliderOutput out =
        widgets::hslider(row, mix, "Editing Mix", {-1.0f, 1.0f},
                         {.width = std::max(row.rect().max.x - row.cursor().x - value_width, 40.0f)}, palette);
    widgets::label(row, dock_text::format("%+.2f", static_cast<double>(out.value)), style::text_style(style::TextStyle::small),
                   palette.text);
    if (out.response.changed)
        queue.push_back({"options.set_editing_mix", Value::object({{"value", static_cast<double>(out.value)}})});
}

}  // namespace zandrel_vocrest_ui::tracks
