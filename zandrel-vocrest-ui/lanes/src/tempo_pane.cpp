// One frame of the tempo lane: its map, layout, top row and drawing, then the input of its
// areas and keys.
#include "zandrel_vocrest_ui/tempo_pane.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <variant>

#include "tempo_draw.h"
#include "zandrel_vocrest_commands/cmd_tempo.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_ui/menu.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::tempo_pane {
namespace {

using toolkit::Key;
using toolkit::Modifiers;
using toolkit::Response;
using toolkit::Sense;
using zandrel_vocrest_json::Value;

// Keeps corner a and raises b to it where needed, so a lane too small for its rows gives empty
// rectangles and not inverted ones: (0, 50) and (100, 30) give a height of 0 at y = 50.
Rect ordered(Vec2 a, Vec2 b) { return {a, {std::max(a.x, b.x), std::max(a.y, b.y)}}; }

// Without a position the lane reads the tempo at sample 0.
double position_sample(const std::optional<std::int64_t>& position) {
    return position ? static_cast<double>(*position) : 0.0;
}

// Sets command and ctrl together; keys() adds alt for the fine step.
Modifiers command_keys(bool alt = false, bool shift = false) {
    Modifiers m;
    m.command = true;
    m.ctrl = true;
    m.alt = alt;
    m.shift = shift;
    return m;
}

/// Everything one frame of the lane reads.
struct Frame {
    // The references are good only during the show() call that builds the frame. The pane and the
    // queue are the two that the functions below change, even through a const Frame.
    TempoPane& pane;
    const Session& session;
    const PaneContext& context;
    const Display& shown;
    CommandQueue& queue;

    const TimeAxis& axis() const { return context.axis; }
    float x_of_beat(double beat) const { return axis().x_of(shown.map.beat_to_sample(beat)); }
    double beat_at(float x) const { return shown.map.sample_to_beat(axis().sample_at(x)); }
    // Needs bpm_view to be set: show() fits it before building the frame and stops the input once
    // scale_input has reset it.
    double bpm_per_point() const { return pane.bpm_view->span / std::max<double>(pane.curve_rect.height(), 1.0); }
    // The same mapping as in draw_curve but without the clamp, so a curve outside the view gives a
    // y outside the rectangle. With bottom 96, span 48 and a curve area from y = 100 to 300, 120
    // BPM lies at 300 - 0.5 * 200 = 200.
    float y_of_bpm(double bpm) const {
        const Rect& c = pane.curve_rect;
        return static_cast<float>(c.max.y - (bpm - pane.bpm_view->bottom) / pane.bpm_view->span * c.height());
    }
    void push(std::string name, Value args) const {
        tempo_menu::push(queue, std::move(name), std::move(args), shown.source);
    }
};

void top_row(const Frame& f, toolkit::Area& area) {
    TempoPane& pane = f.pane;
    toolkit::Area row = area.child(pane.top_row_rect, toolkit::Layout::left_to_right, "tempo-top-row");
    row.set_spacing(6.0f);
    const auto palette = style::current(area.ui());
    const float h = std::max(std::min(pane.top_row_height - 4.0f, 20.0f), 4.0f);
    // A click changes the mode at once, but f.shown was worked out before and keeps the old mode's
    // map until the next frame. Code that depends on a file therefore tests f.shown.file as well.
    if (widgets::pill_key(row, "Edit Tempo", "Edit Tempo", {.height = h, .active = !pane.assign_mode}, palette).clicked)
        pane.assign_mode = false;
    if (widgets::pill_key(row, "Assign Tempo", "Assign Tempo",
                          {.height = h, .active = pane.assign_mode}, palette).clicked)
        pane.assign_mode = true;
    char label[96];
    // Shows the tempo at the position, read from the displayed map, which is the file's in assign
    // mode.
    std::snprintf(label, sizeof label, "%s %.2f BPM", f.shown.file ? "File tempo" : "Tempo",
                  f.shown.map.bpm_at(position_sample(f.context.position)));
    widgets::label(row, label, style::text_style(style::TextStyle::body), palette.text);
    const std::string menu = "tempo-lane-commands";
    if (widgets::pill_key(row, "Tempo Commands", "Tempo Commands", {.height = h}, palette).clicked)
        toolkit::open_menu(menu);
    toolkit::popup_menu(menu, [&] {
        const auto context = tempo_menu::MenuContext::make(
            f.session, pane.selection, f.shown.source,
            f.context.position ? f.shown.map.sample_to_beat(position_sample(f.context.position)) : 0.0);
        tempo_menu::tempo_menu(area.ui(), context, f.queue);
    });
}

// Moves and zooms the vertical view: the wheel scrolls, a drag on the top or bottom third zooms, a
// drag on the middle moves, and a double click drops the view so that show() fits it again.
void scale_input(const Frame& f, toolkit::Area& area) {
    TempoPane& pane = f.pane;
    const Rect rect = pane.scale_rect;
    const Response r = area.interact(rect, area.make_id("tempo-scale"), Sense::click_and_drag);
    area.record(r, toolkit::Role::group, "tempo scale");
    // Refers into the optional, so it must not be used after the reset below; that branch returns
    // at once.
    BpmView& view = *pane.bpm_view;
    const double h = std::max<double>(rect.height(), 1.0);
    if (is_double(r)) {
        pane.bpm_view.reset();
        pane.drag = {};
        return;
    }
    // Wheel points become BPM at the current zoom: 10 points with span 48 over a height of 200
    // move the view by 2.4 BPM.
    if (r.hovered)
        for (const auto& event : area.ui().events().events())
            if (const auto* wheel = std::get_if<toolkit::WheelEvent>(&event); wheel && wheel->delta.y != 0.0f)
                view.bottom += static_cast<double>(wheel->delta.y) * view.span / h;
    if (r.drag_started) {
        const float y = r.press_origin ? r.press_origin->y : rect.centre().y;
        pane.drag = {};
        pane.drag.kind = Drag::Kind::scale;
        // The third is fixed at the press and kept for the whole drag. At height 200, a press 50
        // below the top gives 0.75 and so 0, 100 gives 1, and 170 gives 2.55, clamped to 2. The
        // clamp also keeps the lowest edge from giving 3.
        pane.drag.third = static_cast<int>(std::floor(numeric::clamp((y - rect.min.y) / static_cast<float>(h) * 3.0f,
                                                                     0.0f, 2.0f)));
    }
    if (pane.drag.kind == Drag::Kind::scale && r.dragging) {
        const double dy = static_cast<double>(r.drag_delta.y) * view.span / h;
        // Top third: the bottom stays and the upper end moves, dragging down narrowing the range.
        if (pane.drag.third == 0) {
            view.span = std::max(pane.min_span_bpm, view.span - dy);
        } else if (pane.drag.third == 2) {
            // Bottom third: moving the bottom by just the change in span keeps the top in place,
            // even where min_span_bpm stops the zoom. A range of 96 to 144 with dy = 6 becomes 90
            // to 144.
            const double old_span = view.span;
            view.span = std::max(pane.min_span_bpm, view.span + dy);
            view.bottom += old_span - view.span;
        } else {
            view.bottom += dy;
        }
    }
    if (pane.drag.kind == Drag::Kind::scale && r.drag_stopped) pane.drag = {};
}

// Returns the nearest line within grab points, or nothing; on a tie the earlier bar in the list
// stays.
std::optional<VisibleBar> bar_line_near(const std::vector<VisibleBar>& bars, float px, float grab) {
    std::optional<VisibleBar> best;
    for (const VisibleBar& bar : bars)
        if (std::abs(bar.x - px) <= grab && (!best || std::abs(bar.x - px) < std::abs(best->x - px))) best = bar;
    return best;
}

// A double click edits signatures, and a drag that starts on a bar line moves that line. The drag
// is only recorded here; one command is queued when it ends.
void strip_input(const Frame& f, toolkit::Area& area, const std::vector<VisibleBar>& bars) {
    TempoPane& pane = f.pane;
    const Response r = area.interact(pane.strip_rect, area.make_id("tempo-strip"), Sense::click_and_drag);
    area.record(r, toolkit::Role::group, "tempo strip");
    const auto& document = f.session.document;
    const auto& signatures = document.time_signatures;
    // Uses the document's tempo as visible_bars does, not f.shown.map, so hits agree with the
    // lines drawn in assign mode.
    auto bar_x = [&](std::int32_t bar) { return f.axis().x_of(document.tempo.beat_to_sample(signatures.bar_to_beat(bar))); };
    if (is_double(r) && r.pointer) {
        const float px = r.pointer->x;
        const auto hit = bar_line_near(bars, px, pane.line_grab);
        const auto& changes = signatures.changes;
        // The line is tested before the label, since the label's area begins at the line itself:
        // close to the line the change is removed, further right it is edited.
        if (hit && std::any_of(changes.begin(), changes.end(), [&](const auto& c) { return c.bar == hit->bar; })) {
            f.queue.push_back({"tempo.remove_time_signature", Value::object({{"bar", hit->bar}})});
        } else if (const auto label = std::find_if(changes.begin(), changes.end(),
                                                   [&](const auto& c) {
                                                       const float x = bar_x(c.bar);
                                                       return x <= px && px <= x + pane.signature_label_width;
                                                   });
                   label != changes.end()) {
            // An automatic change is first turned over to "tempo.keep_time_signature"; only the
            // others open the window directly.
            if (label->is_auto)
                f.queue.push_back({"tempo.keep_time_signature", Value::object({{"bar", label->bar}})});
            else
                pane.signature_bar = label->bar;
        } else {
            // Elsewhere, the bar under the pointer gets a change with the signature it already
            // has, and the window opens to edit it. Just left of a bar line this is the bar before
            // the line.
            const std::int32_t bar = signatures.beat_to_bar(document.tempo.sample_to_beat(f.axis().sample_at(px))).bar;
            const auto signature = signatures.signature_at(bar);
            f.queue.push_back({"tempo.set_time_signature",
                               Value::object({{"bar", bar},
                                              {"numerator", static_cast<std::uint64_t>(signature.numerator)},
                                              {"denominator", static_cast<std::uint64_t>(signature.denominator)}})});
            pane.signature_bar = bar;
        }
        return;
    }
    if (r.drag_started && r.press_origin) {
        // A press away from the bar lines starts no drag, so its release below does nothing.
        if (const auto hit = bar_line_near(bars, r.press_origin->x, pane.line_grab)) {
            pane.drag = {};
            pane.drag.kind = Drag::Kind::bar_line;
            pane.drag.bar = hit->bar;
            pane.drag.press = *r.press_origin;
        }
    }
    if (pane.drag.kind == Drag::Kind::bar_line && r.drag_stopped) {
        // Clears the shared drag before the checks, so the return for a missing pointer leaves no
        // stale drag behind.
        const Drag drag = std::exchange(pane.drag, {});
        if (!r.pointer) return;
        const std::int32_t bar = drag.bar;
        // Guards the subtraction at the smallest bar number; the width is then 0 and the floor on
        // the divisor applies.
        const std::int32_t before = bar == std::numeric_limits<std::int32_t>::min() ? bar : bar - 1;
        const double numerator = std::max<double>(signatures.signature_at(before).numerator, 1.0);
        const double w = std::abs(static_cast<double>(bar_x(bar) - bar_x(before))) / numerator;
        const double moved = static_cast<double>(r.pointer->x - drag.press.x) / std::max(w, 0.001);
        const auto beats = numeric::round_to<std::int32_t>(moved);
        if (beats != 0)
            f.queue.push_back({"tempo.move_bar_line", Value::object({{"bar", bar}, {"beats", beats}})});
    }
}

// Selects whole beats by dragging across the band; a plain click clears the selection, while a
// shift click leaves it so that a shift drag can extend it.
void selection_input(const Frame& f, toolkit::Area& area) {
    TempoPane& pane = f.pane;
    const Response r = area.interact(pane.selection_band_rect, area.make_id("tempo-selection"), Sense::click_and_drag);
    area.record(r, toolkit::Role::group, "tempo selection band");
    const bool shift = area.ui().modifiers().shift;
    if (r.clicked && !shift) pane.selection.reset();
    if (r.drag_started) {
        const float x = r.press_origin ? r.press_origin->x : 0.0f;
        pane.drag = {};
        pane.drag.kind = Drag::Kind::selection;
        // The anchor is rounded to a whole beat once and stays put for the drag.
        pane.drag.beat = numeric::round_half_away(f.beat_at(x));
        pane.drag.extend = shift && pane.selection.has_value();
        // Kept as it was at the press, because the extension is worked out anew from it on each
        // frame; this lets the range shrink again when the pointer goes back.
        pane.drag.old_selection = pane.selection;
    }
    if (pane.drag.kind != Drag::Kind::selection) return;
    if (r.dragging && r.pointer) {
        const double anchor = pane.drag.beat;
        const double cur = numeric::round_half_away(f.beat_at(r.pointer->x));
        double start = std::min(cur, anchor);
        // At least one beat is selected: anchor and pointer both at 4 give 4 to 5.
        double end = std::max(std::max(cur, anchor), start + 1.0);
        if (pane.drag.extend && pane.drag.old_selection) {
            start = std::min(start, pane.drag.old_selection->start);
            end = std::max(end, pane.drag.old_selection->end);
        }
        // With a file's tempo shown, the selection stays in the region that holds the anchor.
        // Regions are looked up in the file's own samples, hence the subtraction of the origin.
        if (pane.assign_mode && f.shown.file) {
            const auto [region_start, region_end] =
                f.shown.file->region_beats(f.shown.map.beat_to_sample(anchor) - f.shown.origin);
            start = std::max(start, region_start);
            end = std::min(end, region_end);
            // Restored last, so in a region shorter than a beat the one-beat minimum outranks the
            // region's end.
            end = std::max(start + 1.0, end);
        }
        pane.selection = tempo_menu::BeatRange{start, end};
    }
    if (r.drag_stopped) pane.drag = {};
}

// Gathers what shape_of and zone_commands need, for the preview on each frame of a drag and once
// more on release. Since alt is read afresh, the fine factor can be switched on or off during the
// drag.
ZoneInput zone_input(const Frame& f, const Drag& drag, Vec2 pointer) {
    ZoneInput in;
    in.pointer = pointer;
    in.selection = f.pane.selection;
    in.bpm_per_point = f.bpm_per_point();
    // Measured at the pressed beat, as the width of a beat varies with the tempo.
    in.points_per_beat = std::abs(static_cast<double>(f.x_of_beat(drag.beat + 1.0) - f.x_of_beat(drag.beat)));
    in.press_sample = f.axis().sample_at(drag.press.x);
    in.pointer_sample = f.axis().sample_at(pointer.x);
    in.alt = f.pane.alt_held;
    in.source = f.shown.source;
    return in;
}

// Records the zone when a drag starts and queues its command when it ends; between the two, show()
// draws the preview. A secondary click opens the same menu as the key in the top row.
void curve_input(const Frame& f, toolkit::Area& area) {
    TempoPane& pane = f.pane;
    const Response r = area.interact(pane.curve_rect, area.make_id("tempo-curve"), Sense::click_and_drag);
    area.record(r, toolkit::Role::group, "tempo curve");
    const std::string menu = "tempo-lane-menu";
    if (r.secondary_clicked) toolkit::open_menu(menu);
    toolkit::popup_menu(menu, [&] {
        const auto context = tempo_menu::MenuContext::make(
            f.session, pane.selection, f.shown.source,
            f.context.position ? f.shown.map.sample_to_beat(position_sample(f.context.position)) : 0.0);
        tempo_menu::tempo_menu(area.ui(), context, f.queue);
    });
    if (r.drag_started && r.press_origin) {
        const Vec2 press = *r.press_origin;
        const double beat = f.beat_at(press.x);
        const double b0 = numeric::round_half_away(beat);
        const bool near = std::abs(f.x_of_beat(b0) - press.x) <= pane.beat_grab;
        std::optional<std::pair<float, float>> selection_x;
        if (pane.selection) selection_x = {f.x_of_beat(pane.selection->start), f.x_of_beat(pane.selection->end)};
        // The height of the curve under the press decides whether the press counts as above or
        // below it.
        const float y_curve = f.y_of_bpm(f.shown.map.bpm_at(f.axis().sample_at(press.x)));
        pane.drag = {};
        pane.drag.kind = Drag::Kind::zone;
        pane.drag.press = press;
        pane.drag.beat = beat;
        pane.drag.whole_beat = b0;
        // Decided once from the press point, so a pointer that wanders into another zone does not
        // change the gesture.
        pane.drag.zone = classify(pane, pane.assign_mode, selection_x, near, press.x, press.y, y_curve);
    }
    if (pane.drag.kind == Drag::Kind::zone && r.drag_stopped) {
        const Drag drag = std::exchange(pane.drag, {});
        if (!r.pointer) return;
        for (QueuedCommand& command : zone_commands(drag, zone_input(f, drag, *r.pointer), pane))
            f.queue.push_back(std::move(command));
    }
}

// Draws one menu button per region that is wide enough and handles double clicks on the band
// around them. Nothing happens unless a file's tempo is shown.
void region_input_area(const Frame& f, toolkit::Area& area) {
    TempoPane& pane = f.pane;
    if (!f.shown.file || !f.shown.source) return;
    const Rect band = pane.region_band_rect;
    if (!(band.min.x <= band.max.x) || !(band.min.y <= band.max.y)) return;
    const FileTempo& file = *f.shown.file;
    const std::uint32_t source = *f.shown.source;
    // The region buttons first: they take the pointer over their own rectangles, and the band
    // the rest (the boundaries lie in the gaps left of each button).
    const auto palette = style::current(area.ui());
    for (std::size_t i = 0; i < file.regions.size(); ++i) {
        // The first region begins at sample 0 of the file, whatever start it stores.
        const double start = i == 0 ? 0.0 : file.regions[i].start;
        // The 8 points on the left keep the boundary handle free of the button, so it can still be
        // double-clicked.
        const float left = numeric::clamp(f.axis().x_of(start + f.shown.origin), band.min.x, band.max.x) + 8.0f;
        const float right = i + 1 < file.regions.size()
                                ? numeric::clamp(f.axis().x_of(file.regions[i + 1].start + f.shown.origin), band.min.x,
                                                 band.max.x)
                                : band.max.x;
        // A region too narrow for a button gets none and leaves its stretch to the band.
        if (right - left < 24.0f) continue;
        char text[96];
        std::snprintf(text, sizeof text, "Region %zu: %u per beat", i + 1, file.regions[i].subdivision);
        toolkit::Area cell = area.child({{left, band.min.y}, {right, band.max.y}}, toolkit::Layout::left_to_right,
                                        "region-" + std::to_string(i));
        const std::string menu = "tempo-region-" + std::to_string(i);
        if (widgets::pill_key(cell, text, text, {.height = band.height()}, palette).clicked)
            toolkit::open_menu(menu);
        toolkit::popup_menu(menu, [&] {
            // One sample past the start names a place inside the region and not its boundary:
            // start 48000 with origin 1000 sends 49001.
            region_input(area.ui(), pane, source, start + f.shown.origin + 1.0, file.regions[i].subdivision, f.queue);
        });
    }
    const Response r = area.interact(band, area.make_id("tempo-regions"), Sense::click);
    area.record(r, toolkit::Role::group, "tempo regions");
    if (is_double(r) && r.pointer) {
        const float px = r.pointer->x;
        std::optional<float> hit;
        // The first handle within line_grab wins. A hit removes the boundary at the handle's own
        // x, while a miss adds one where the pointer is.
        for (const auto& [index, x] : region_handles(f.axis(), file, f.shown.origin))
            if (std::abs(x - px) <= pane.line_grab) {
                hit = x;
                break;
            }
        f.queue.push_back({"tempo.region", Value::object({{"source", static_cast<std::uint64_t>(source)},
                                                          {"action", hit ? "remove" : "add"},
                                                          {"sample", f.axis().sample_at(hit ? *hit : px)}})});
    }
}

// Acts only while the pointer is over the selection band, the curve or the scale; otherwise the
// events are left untouched for other parts of the window.
void keys(const Frame& f, toolkit::Area& area) {
    TempoPane& pane = f.pane;
    if (!pane.pointer) return;
    const Vec2 p = *pane.pointer;
    if (!(pane.selection_band_rect.contains(p) || pane.curve_rect.contains(p) || pane.scale_rect.contains(p))) return;
    auto& events = area.ui().events();
    if (events.take_key(Key::a, command_keys())) {
        // Selects from the beat at sample 0 to the beat at the document's end, rounded outwards;
        // an end of at least 1 keeps an empty document from giving an empty range.
        const double first = std::floor(f.shown.map.sample_to_beat(0.0));
        const double last = std::ceil(f.shown.map.sample_to_beat(static_cast<double>(f.session.document.length())));
        pane.selection = tempo_menu::BeatRange{first, std::max(last, 1.0)};
    }
    for (const auto& [key, sign] : {std::pair{Key::up, 1.0}, std::pair{Key::down, -1.0}}) {
        // The plain key is tried first and the alt variant only if it was not pressed, so each
        // direction makes at most one step per frame.
        const bool plain = events.take_key(key, command_keys());
        const bool fine = !plain && events.take_key(key, command_keys(true));
        if (!plain && !fine) continue;
        const double delta = sign * pane.key_step_bpm * (fine ? pane.fine_factor : 1.0);
        // With a selection the whole range moves as a plateau; without one, the single beat at the
        // position is raised or lowered, so beat 6.7 means 6 to 7.
        if (pane.selection) {
            f.push("tempo.shape", Value::object({{"shape", "plateau"},
                                                 {"start_beat", pane.selection->start},
                                                 {"end_beat", pane.selection->end},
                                                 {"delta_bpm", delta}}));
        } else {
            const double b = std::floor(f.shown.map.sample_to_beat(position_sample(f.context.position)));
            f.push("tempo.shape",
                   Value::object({{"shape", "raise"}, {"start_beat", b}, {"end_beat", b + 1.0}, {"delta_bpm", delta}}));
        }
    }
}

}  // namespace

// In assign mode this is the tempo of the assigned file, moved to where its source begins on the
// timeline. If the source or its tempo is missing, it falls back to the document's tempo with file
// and source empty, and callers test those two to tell the cases apart.
Display display(const TempoPane& pane, const Session& session) {
    const auto& document = session.document;
    Display shown;
    if (pane.assign_mode)
        if (const auto source = zandrel_vocrest_commands::cmd_tempo::assign_source_of(document))
            if (auto file = zandrel_vocrest_commands::cmd_tempo::file_tempo_of(document, *source)) {
                shown.origin = static_cast<double>(document.source_origin(*source));
                // Must come before the move below, which empties the file's map.
                shown.map = file->map.shifted(shown.origin);
                shown.file = std::move(file);
                shown.source = source;
                return shown;
            }
    shown.map = document.tempo;
    return shown;
}

// While the lane is hidden, its selection and source are withheld, so menu commands do not act on
// something the user cannot see. The beat still comes from the displayed map.
tempo_menu::MenuContext TempoPane::menu_context(const Session& session, std::optional<std::int64_t> position) const {
    const bool lane_shown = session.view.show_tempo_editor;
    const Display shown = display(*this, session);
    return tempo_menu::MenuContext::make(session, lane_shown ? selection : std::nullopt,
                                         lane_shown ? shown.source : std::nullopt,
                                         shown.map.sample_to_beat(position_sample(position)));
}

// Works in a fixed order: choose the map, lay out the rectangles, fit the view, paint, then take
// input. Input comes last, so most of its effects show in the next frame. The input functions
// share pane.drag, and each one continues or ends only a drag of its own kind.
void show(TempoPane& pane, toolkit::Area& area, Rect rect, const PaneContext& context, const Session& session,
          CommandQueue& queue) {
    const Display shown = display(pane, session);
    const lanes::LaneColours colours = lanes::LaneColours::from(context.theme ? *context.theme : theme::Theme{});
    {
        const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, y1 = rect.max.y;
        const float ya = y0 + pane.top_row_height, yb = ya + pane.strip_height, yc = yb + pane.selection_band_height;
        // Without a file yd equals y1, so the region band has no height and the curve takes its
        // place.
        const float yd = shown.file ? y1 - pane.region_band_height : y1;
        const float xs = x0 + pane.scale_width;
        pane.top_row_rect = ordered({x0, y0}, {x1, ya});
        pane.strip_rect = ordered({xs, ya}, {x1, yb});
        pane.selection_band_rect = ordered({xs, yb}, {x1, yc});
        pane.curve_rect = ordered({xs, yc}, {x1, yd});
        pane.region_band_rect = ordered({xs, yd}, {x1, y1});
        // The scale beside the curve, on the curve's own vertical range.
        pane.scale_rect = ordered({x0, yc}, {xs, yd});
    }
    pane.pointer = area.ui().pointer();
    pane.alt_held = area.ui().modifiers().alt;
    // Fitted only while unset, so an edit of the tempo does not shift the view under the pointer.
    if (!pane.bpm_view)
        pane.bpm_view = BpmView::fit(shown.map, pane.view_margin, pane.min_span_bpm, session.tempo_edit.max_bpm);
    const Frame f{pane, session, context, shown, queue};

    const toolkit::Painter p = area.painter();
    {
        const toolkit::ClipScope clip(rect);
        p.fill_rect(rect, 0.0f, colours.background);
    }
    top_row(f, area);
    {
        const toolkit::ClipScope clip(rect);
        const BpmView view = *pane.bpm_view;
        // Fills the corner left of the selection band, which neither the scale nor the band
        // covers.
        p.fill_rect(ordered({rect.min.x, pane.selection_band_rect.min.y}, {pane.scale_rect.max.x, pane.scale_rect.min.y}),
                    0.0f, colours.ruler_background);
        bpm_scale(p, pane.scale_rect, colours, view.bottom, view.span, pane.label_spacing);
        {
            const toolkit::ClipScope curve_clip(pane.curve_rect);
            // The numerator of the first signature sets the downbeats of the whole grid, or 4 if
            // there is none; later changes show only in the strip.
            beat_grid(p, pane.curve_rect, context.axis, shown.map,
                      session.document.time_signatures.changes.empty()
                          ? 4u
                          : session.document.time_signatures.changes.front().numerator,
                      colours, pane.label_spacing / 3.0f);
        }
        p.fill_rect(pane.selection_band_rect, 0.0f, colours.ruler_background);
        if (pane.selection) {
            // The selection's area runs from its band down through the curve and is painted before
            // the curve, which stays on top.
            const Rect band{{pane.selection_band_rect.min.x, pane.selection_band_rect.min.y},
                            {pane.curve_rect.max.x, pane.curve_rect.max.y}};
            const toolkit::ClipScope selection_clip(band);
            p.fill_rect(ordered({f.x_of_beat(pane.selection->start), band.min.y},
                                {f.x_of_beat(pane.selection->end), band.max.y}),
                        0.0f, colours.selection_fill);
        }
        {
            const toolkit::ClipScope curve_clip(pane.curve_rect);
            draw_curve(p, pane.curve_rect, context.axis, shown.map, colours.curve, view.bottom, view.span);
            if (pane.drag.kind == Drag::Kind::zone && pane.pointer) {
                if (const auto shape = shape_of(pane.drag, zone_input(f, pane.drag, *pane.pointer), pane.fine_factor)) {
                    // The drag is tried on a copy, so the session changes only through the command
                    // queued on release. A shape that cannot be applied draws no preview.
                    TempoMap preview = shown.map;
                    if (preview.apply_shape(shape->shape, session.tempo_edit, shape->start_beat, shape->end_beat,
                                            shape->delta_bpm))
                        draw_curve(p, pane.curve_rect, context.axis, preview, Colour{255, 190, 90, 255}, view.bottom,
                                   view.span);
                }
            }
        }
    }
    // Worked out once for both draw_strip and strip_input, so the lines that can be grabbed are
    // the lines on screen.
    const std::vector<VisibleBar> bars = visible_bars(session, context.axis, pane.label_spacing / 3.0f);
    {
        const toolkit::ClipScope clip(pane.strip_rect);
        draw_strip(p, pane.strip_rect, bars, session, colours);
    }
    if (shown.file) {
        const toolkit::ClipScope clip(pane.region_band_rect);
        draw_regions(p, pane.region_band_rect, context.axis, *shown.file, colours, shown.origin);
    }
    if (context.position) {
        const float x = context.axis.x_of(static_cast<double>(*context.position));
        if (x >= rect.min.x && x <= rect.max.x)
            p.line({x, pane.curve_rect.min.y}, {x, pane.curve_rect.max.y}, 1.5f, colours.transport);
    }
    // Runs before the other input functions because a double click here empties bpm_view, which
    // curve_input reads through the frame.
    scale_input(f, area);
    if (!pane.bpm_view) return;   // refitted in the next frame
    strip_input(f, area, bars);
    selection_input(f, area);
    curve_input(f, area);
    region_input_area(f, area);
    keys(f, area);
}

}  // namespace zandrel_vocrest_ui::tempo_pane
