// The tempo lane's gestures as plain functions (the zones of the curve area, the shape of a
// drag and the commands a finished drag queues), its region menu and its two small windows.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lane_colours.h"
#include "tempo_draw.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_ui/floating.h"
#include "zandrel_vocrest_ui/menu.h"
#include "zandrel_vocrest_ui/tempo_pane.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::tempo_pane {
namespace {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_json::Value;

// Reports a click only while enabled, and enables the row again so that the state does not carry
// over to the next button.
bool window_button(toolkit::Area& row, std::string_view label, bool enabled, const style::Palette& palette) {
    row.set_enabled(enabled);
    const bool clicked = widgets::pill_key(row, label, label, {.height = 22.0f}, palette).clicked && enabled;
    row.set_enabled(true);
    return clicked;
}

// Reserves a strip 24 points high and at least 300 wide in the window body and returns it as a
// child area that lays out its buttons from left to right.
toolkit::Area window_row(toolkit::Area& body, std::string_view name) {
    return body.child(body.allocate({std::max(body.rect().width(), 300.0f), 24.0f}), toolkit::Layout::left_to_right,
                      name);
}

}  // namespace

// Gives the text that zone_commands sends as the "shape" argument of "tempo.shape"; a value
// outside the enumerators comes out as "raise".
const char* shape_name(TempoShape shape) {
    switch (shape) {
        case TempoShape::hill: return "hill";
        case TempoShape::plateau: return "plateau";
        case TempoShape::wave: return "wave";
        case TempoShape::ramp_keep: return "ramp_keep";
        case TempoShape::ramp_return: return "ramp_return";
        case TempoShape::raise: return "raise";
    }
    return "raise";
}

// The result drives the whole drag: 0 to 6 index the table in shape_of, 7 to 9 are cases of
// zone_commands. With a selection from 100 to 200, edge_width 8, plateau_band 20 and the curve at
// y = 50, a press at (104, 30) gives 3, (150, 30) gives 0, (150, 60) gives 1 and (150, 90) gives
// 2. In assign mode 8 and 9 replace 0 and 1.
int classify(const TempoPane& config, bool assign_mode, std::optional<std::pair<float, float>> selection_x,
             bool near_beat_line, float px, float py, float y_curve) {
    // Screen y grows downwards, so a smaller y is a higher tempo.
    const bool above = py < y_curve;
    if (selection_x) {
        const float x0 = std::min(selection_x->first, selection_x->second);
        const float x1 = std::max(selection_x->first, selection_x->second);
        if (px >= x0 && px <= x1) {
            // Edges are tested first, so a selection narrower than two edge widths is edge
            // throughout, in assign mode too.
            if (px - x0 < config.edge_width || x1 - px < config.edge_width) return above ? 3 : 4;
            if (above) return assign_mode ? 8 : 0;
            if (py - y_curve < config.plateau_band) return assign_mode ? 9 : 1;
            return 2;
        }
    }
    // Reached only outside the selection; inside it, a beat line cannot be grabbed.
    if (near_beat_line) return 7;
    if (assign_mode) return 9;
    return above ? 5 : 6;
}

// Serves both the preview in show() and the command in zone_commands, so the shape drawn during a
// drag is the one queued on release.
std::optional<ShapeGesture> shape_of(const Drag& drag, const ZoneInput& input, double fine_factor) {
    // The zone indexes the table below, which has exactly seven entries; 7 to 9 have no shape.
    if (drag.kind != Drag::Kind::zone || drag.zone < 0 || drag.zone > 6) return std::nullopt;
    static constexpr TempoShape shapes[] = {TempoShape::hill,      TempoShape::plateau,     TempoShape::wave,
                                            TempoShape::ramp_keep, TempoShape::ramp_return, TempoShape::raise,
                                            TempoShape::plateau};
    // Dragging up is positive. Moving up 20 points at 0.25 BPM per point gives +5 BPM, and with
    // alt and a fine factor of 0.1 it gives +0.5.
    const double delta = static_cast<double>(drag.press.y - input.pointer.y) * input.bpm_per_point *
                         (input.alt ? fine_factor : 1.0);
    // Drops a drag without vertical movement, and a NaN too, since the test is negated.
    if (!(std::abs(delta) > 1e-9)) return std::nullopt;
    ShapeGesture gesture;
    gesture.shape = shapes[drag.zone];
    gesture.delta_bpm = delta;
    // Zones 0 to 4 shape the selection. Zones 5 and 6, or a selection gone since the press, shape
    // the whole beat under the press: beat 6.7 gives 6 to 7.
    if (input.selection && drag.zone <= 4) {
        gesture.start_beat = input.selection->start;
        gesture.end_beat = input.selection->end;
    } else {
        gesture.start_beat = std::floor(drag.beat);
        gesture.end_beat = gesture.start_beat + 1.0;
    }
    return gesture;
}

// Turns a finished drag into at most one command; the queue stays empty when the movement is too
// small to count. Each command is pushed together with input.source.
CommandQueue zone_commands(const Drag& drag, const ZoneInput& input, const TempoPane& config) {
    CommandQueue queue;
    if (drag.kind != Drag::Kind::zone) return queue;
    auto push = [&](std::string name, Value args) { tempo_menu::push(queue, std::move(name), std::move(args), input.source); };
    const Vec2 press = drag.press, q = input.pointer;
    switch (drag.zone) {
        // The beat line follows the pointer horizontally; less than one point of movement counts
        // as none.
        case 7:
            if (std::abs(q.x - press.x) >= 1.0f)
                push("tempo.set_beat", Value::object({{"beat", drag.whole_beat}, {"sample", input.pointer_sample}}));
            break;
        case 8:
            // Only the direction counts beyond the threshold: up inserts, down removes, at the
            // sample that was pressed and not where the pointer ended.
            if (std::abs(press.y - q.y) >= config.insert_threshold)
                push(press.y - q.y > 0.0f ? "tempo.insert_beat" : "tempo.remove_beat",
                     Value::object({{"sample", input.press_sample}}));
            break;
        case 9: {
            // Turns points into whole beats: 45 points at 20 per beat is 2.25, so 2 beats. The
            // floor on the divisor covers beats that have shrunk to no width.
            const double moved = static_cast<double>(q.x - press.x) / std::max(input.points_per_beat, 1e-6);
            const auto beats = numeric::round_to<std::int32_t>(moved);
            if (beats != 0) push("tempo.shift_beats", Value::object({{"beats", beats}}));
            break;
        }
        default:
            // Zones 0 to 6 land here; for other values shape_of returns nothing.
            if (const auto shape = shape_of(drag, input, config.fine_factor))
                push("tempo.shape", Value::object({{"shape", shape_name(shape->shape)},
                                                   {"start_beat", shape->start_beat},
                                                   {"end_beat", shape->end_beat},
                                                   {"delta_bpm", shape->delta_bpm}}));
    }
    return queue;
}

bool is_double(const toolkit::Response& response) { return response.double_clicked; }

void region_input(toolkit::Ui& ui, TempoPane& pane, std::uint32_t source, double sample, std::uint32_t current,
                  CommandQueue& queue) {
    static constexpr std::uint32_t subdivisions[] = {1, 2, 3, 4, 6, 8, 12, 16};
    for (const std::uint32_t n : subdivisions) {
        const std::string label = std::to_string(n) + " per quarter note";
        if (toolkit::menu_toggle(ui, label, n == current)) {
            queue.push_back({"tempo.region", Value::object({{"source", static_cast<std::uint64_t>(source)},
                                                            {"action", "subdivision"},
                                                            {"sample", sample},
                                                            {"subdivision", static_cast<std::uint64_t>(n)}})});
            toolkit::close_menu();
        }
    }
    if (toolkit::menu_item(ui, "Enter Subdivision...")) {
        // Only notes the request; windows() opens the input field from it, with the current
        // subdivision as the starting value.
        pane.subdivision_request = std::pair{sample, current};
        toolkit::close_menu();
    }
}

// Runs once a frame and keeps a window open as long as its optional in the pane is set. The
// session is read only: each button queues a command, and the window shows the new state once the
// session has it.
void windows(TempoPane& pane, toolkit::Area& area, const Session& session, CommandQueue& queue) {
    const auto palette = style::current(area.ui());
    const auto font = style::text_style(style::TextStyle::body);
    if (pane.signature_bar) {
        const std::int32_t bar = *pane.signature_bar;
        const auto& signatures = session.document.time_signatures;
        const auto signature = signatures.signature_at(bar);
        bool open = true;
        toolkit::floating_window(area, "Time Signature", open, {.width = 320.0f}, [&](toolkit::Area& body) {
            char label[96];
            std::snprintf(label, sizeof label, "Bar %lld: %u/%u", static_cast<long long>(bar) + 1, signature.numerator,
                          signature.denominator);
            widgets::label(body, label, font, palette.text_strong);
            auto set = [&](std::uint32_t numerator, std::uint32_t denominator) {
                queue.push_back({"tempo.set_time_signature",
                                 Value::object({{"bar", bar},
                                                {"numerator", static_cast<std::uint64_t>(numerator)},
                                                {"denominator", static_cast<std::uint64_t>(denominator)}})});
            };
            const std::uint32_t n = signature.numerator, d = signature.denominator;
            {
                toolkit::Area row = window_row(body, "numerator");
                // The limits keep the numerator within 1 to 64; without the lower one, the
                // unsigned n - 1 could reach 0 and then wrap.
                if (window_button(row, "Numerator -1", n >= 2, palette)) set(n - 1, d);
                if (window_button(row, "Numerator +1", n < 64, palette)) set(n + 1, d);
            }
            {
                toolkit::Area row = window_row(body, "denominator");
                // Halving and doubling keep a power of two a power of two: 4 goes to 2 or 8.
                if (window_button(row, "Denominator /2", d >= 2, palette)) set(n, d / 2);
                if (window_button(row, "Denominator x2", d < 64, palette)) set(n, d * 2);
            }
            toolkit::Area row = window_row(body, "delete");
            // The change at the head of the list cannot be deleted from here, so its button is
            // disabled.
            const bool first = !signatures.changes.empty() && signatures.changes.front().bar == bar;
            if (window_button(row, "Delete Time Signature", !first, palette))
                queue.push_back({"tempo.remove_time_signature", Value::object({{"bar", bar}})});
        });
        if (!open) pane.signature_bar.reset();
    }
    // Looked up anew each frame. Without a source the window is not drawn, but the request stays
    // and the window returns when a source does.
    const auto source = pane.assign_mode ? display(pane, session).source : std::nullopt;
    if (pane.subdivision_request && source) {
        const double sample = pane.subdivision_request->first;
        // A working copy: the field changes it, and the end of this block writes it back to the
        // request so the edit lasts into the next frame.
        std::uint32_t value = pane.subdivision_request->second;
        bool open = true;
        bool close = false;
        toolkit::floating_window(area, "Enter Subdivision", open, {.width = 300.0f}, [&](toolkit::Area& body) {
            widgets::label(body, "Sub beats per quarter note", font, palette.text);
            const auto changed = widgets::drag_field(body, "Sub beats per quarter note", "Sub beats per quarter note",
                                                     {1.0f, 32.0f}, static_cast<float>(value),
                                                     {.width = 120.0f, .speed = 0.25f}, palette);
            // The field works in floats, so the value is rounded and held to 1 to 32 before it can
            // be sent.
            if (changed.changed) value = numeric::clamp(numeric::round_to<std::uint32_t>(changed.value), 1u, 32u);
            toolkit::Area row = window_row(body, "buttons");
            if (window_button(row, "Cancel", true, palette)) close = true;
            if (window_button(row, "Set Subdivision", true, palette)) {
                queue.push_back({"tempo.region", Value::object({{"source", static_cast<std::uint64_t>(*source)},
                                                                {"action", "subdivision"},
                                                                {"sample", sample},
                                                                {"subdivision", static_cast<std::uint64_t>(value)}})});
                close = true;
            }
        });
        // Cancel, a sent value and the window's own closing all end the request here, after the
        // body has finished with it.
        if (close || !open)
            pane.subdivision_request.reset();
        else
            pane.subdivision_request = std::pair{sample, value};
    }
}

}  // namespace zandrel_vocrest_ui::tempo_pane
