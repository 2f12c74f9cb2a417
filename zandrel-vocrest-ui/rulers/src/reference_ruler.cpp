/*
 * Draws the "Ref" strip and turns a vertical drag on it into a new reference pitch for A4.
 * Positions are canvas cents; the document's pitch enters as an offset from 440 Hz, a drag yields
 * a moved offset for preview, and release converts that offset to hertz and queues one command.
 * Between frames the grabbed grid line lives in `rulers.reference_drag` and the typed frequency in
 * `rulers.reference_text`. The context menu offers the same setting by source name or by typed
 * value, again through the queue.
 */
#include "zandrel_vocrest_ui/reference_ruler.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>


#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/white_space.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_ui/controls.h"
#include "zandrel_vocrest_ui/menu.h"
#include "zandrel_vocrest_ui/steps.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::reference_ruler {
namespace {

using toolkit::Anchor;
using toolkit::Family;
using zandrel_vocrest_json::Value;
namespace numeric = zandrel_vocrest_math::numeric;
namespace units = zandrel_vocrest_math::units;

std::string one_decimal(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

}  // namespace

// The offset moves by the distance from the grabbed grid line to the pointer, so that line lands
// under the pointer. With offset 0, grab 6900 and pointer 6930 the result is 30 cents, unless the
// configured limits cut it short.
double dragged_offset(const scale_rulers::RulerConfig& config, double offset, double grab, double pointer) {
    return numeric::clamp(pointer + offset - grab, config.reference_min_cents(), config.reference_max_cents());
}

void reference_ruler(toolkit::Area& area, toolkit::Rect rect, const CanvasGeometry& g, const Session& session,
                     RulerState& rulers, const theme::Theme& theme, CommandQueue& queue) {
    const auto colours = scale_rulers::RulerColours::from(theme);
    const toolkit::Response r = scale_rulers::strip(area, rect, "Ref", colours);
    const auto& config = rulers.config;
    const double offset = scale_rulers::reference_offset(session);

    // The old grab is cleared first, so a drag without a press origin cannot continue from a stale
    // one. The grab is the semitone line nearest the press, counted from the current offset: with
    // offset 0, a press at 6930 gives 69.3, rounds to 69 and stores 6900.
    if (r.drag_started) {
        rulers.reference_drag.reset();
        if (r.press_origin) {
            const double p0 = g.pitch_at(r.press_origin->y);
            rulers.reference_drag = offset + numeric::round_half_away((p0 - offset) / 100.0) * 100.0;
        }
    }
    // A preview only: the document keeps its pitch during the drag, so every line and label below
    // must use `shown`, not `offset`.
    double shown = offset;
    if (rulers.reference_drag && r.pointer && r.dragging)
        shown = dragged_offset(config, offset, *rulers.reference_drag, g.pitch_at(r.pointer->y));
    const double shown_hz = 440.0 * units::cents_to_ratio(shown);

    // One line per visible semitone, through the shared cap on lines per frame.
    const auto plan = toolkit::plan_steps(g.pitch_low - shown, g.pitch_range, 100.0, static_cast<double>(g.y1 - g.y0));
    const bool label_all = rect.width() >= config.reference_label_width;
    {
        const toolkit::ClipScope clip(toolkit::Rect{rect.min, {rect.max.x + 1.0f, rect.max.y}});  // the right edge line included
        const auto p = area.painter();
        for (std::int64_t i = 0; i < plan.count; ++i) {
            const std::int64_t n = plan.first + i * plan.stride;
            // `n` is a MIDI note number on the shifted grid. The plan was made from `pitch_low -
            // shown`, so the shift is added back here.
            const float y = g.y_of(static_cast<double>(n) * 100.0 + shown);
            const bool a4 = n == 69;
            p.line({rect.min.x, y}, {rect.min.x + (a4 ? 14.0f : 6.0f), y}, a4 ? 2.0f : 1.0f, colours.text);
            // A4 is labelled even on a narrow strip. Other labels scale the shown A4 by equal
            // temperament: with A4 at 440, n = 57 gives 2^(-12/12) * 440 = 220.0.
            if (a4)
                p.text({rect.min.x + 16.0f, y}, Anchor::left_centre, {Family::proportional, 9.0f}, colours.text,
                       "A4 " + one_decimal(shown_hz));
            else if (label_all)
                p.text({rect.max.x - 2.0f, y}, Anchor::right_centre, {Family::proportional, 8.0f}, colours.text,
                       one_decimal(std::exp2(static_cast<double>(n - 69) / 12.0) * shown_hz));
        }
    }
    // A strip too narrow for all its labels, as at the default width of 56 against 100, shows them
    // during a drag in a 48 point column to its right.
    if (!label_all && rulers.reference_drag) {
        const toolkit::Rect overlay{{rect.max.x, rect.min.y}, {rect.max.x + 48.0f, rect.max.y}};
        const toolkit::ClipScope clip(toolkit::Rect{overlay.min, {overlay.max.x + 1.0f, overlay.max.y}});  // the right edge line included
        const auto p = area.painter();
        p.fill_rect(overlay, 0.0f, colours.background);
        // Labels need 11 points per semitone. A 600 point canvas over 6000 cents gives 10, so only
        // notes divisible by 12, the Cs, keep theirs.
        const bool every = static_cast<float>(100.0 / g.pitch_range * (g.y1 - g.y0)) >= 11.0f;
        for (std::int64_t i = 0; i < plan.count; ++i) {
            const std::int64_t n = plan.first + i * plan.stride;
            if (!every && numeric::euclid_rem(n, std::int64_t{12}) != 0) continue;
            const float y = g.y_of(static_cast<double>(n) * 100.0 + shown);
            p.text({overlay.min.x + 2.0f, y}, Anchor::left_centre, {Family::proportional, 8.0f}, colours.text,
                   one_decimal(std::exp2(static_cast<double>(n - 69) / 12.0) * shown_hz) + " Hz");
        }
    }

    // The grab is taken out and cleared in one step, so the drag ends even when no pointer
    // position is available to commit. The pitch is rounded to 0.01 Hz: 30 cents gives 447.69. A
    // result equal to the document's pitch queues nothing.
    if (r.drag_stopped) {
        const auto grab = std::exchange(rulers.reference_drag, std::nullopt);
        if (grab && r.pointer) {
            const double moved = dragged_offset(config, offset, *grab, g.pitch_at(r.pointer->y));
            const double hz = numeric::round_half_away(440.0 * units::cents_to_ratio(moved) * 100.0) / 100.0;
            if (std::abs(hz - session.document.reference_pitch) > 1e-9)
                queue.push_back({"scale.set_reference_pitch", Value::object({{"hz", hz}})});
        }
    }

    // `open_menu` runs only on the click, `popup_menu` on each call, so the menu can stay up after
    // the click's frame.
    const std::string name = "reference-menu";
    if (r.secondary_clicked) toolkit::open_menu(name);
    toolkit::popup_menu(name, [&] { menu(area, session, rulers, queue); });
}

// The first three items send a source name and leave the frequency to the command; "Set as
// Default" sends the document's own pitch.
void menu(toolkit::Area& area, const Session& session, RulerState& rulers, CommandQueue& queue) {
    auto& ui = area.ui();
    if (toolkit::menu_item(ui, "Concert (A4 = 440 Hz)"))
        queue.push_back({"scale.set_reference_pitch", Value::object({{"source", "concert"}})});
    if (toolkit::menu_item(ui, "Default"))
        queue.push_back({"scale.set_reference_pitch", Value::object({{"source", "default"}})});
    if (toolkit::menu_item(ui, "Detected"))
        queue.push_back({"scale.set_reference_pitch", Value::object({{"source", "detected"}})});
    if (toolkit::menu_item(ui, "Set as Default"))
        queue.push_back({"scale.set_default_reference_pitch", Value::object({{"hz", session.document.reference_pitch}})});
    toolkit::plain_sub_menu("Type Frequency", [&] { type_frequency_items(rulers.reference_text, queue, area); });
}

// Returns true only when a command was queued. The field is drawn before the early return, so it
// shows whether or not the item is chosen.
bool type_frequency_items(std::string& reference_text, CommandQueue& queue, toolkit::Area& area) {
    // Inside the popup: the field follows the menu's own layout.
    toolkit::text("A4 in Hz");
    toolkit::same_line();
    toolkit::text_field("##A4 in Hz", reference_text, {.width = 90.0f});
    if (!toolkit::menu_item(area.ui(), "Set Frequency")) return false;
    const std::string text(zandrel_vocrest_math::text::trim_white_space(reference_text));
    if (text.empty()) return false;
    char* end = nullptr;
    const double hz = std::strtod(text.c_str(), &end);
    // The whole trimmed text must be a number: "442" passes, "442 Hz" stops at the space and is
    // refused.
    if (end != text.c_str() + text.size()) return false;
    // `strtod` also accepts "inf" and "nan" and overflows to infinity. JSON has no number for
    // these, so they are sent as null.
    queue.push_back({"scale.set_reference_pitch",
                     Value::object({{"hz", std::isfinite(hz) ? Value(hz) : Value(nullptr)}})});
    return true;
}

}  // namespace zandrel_vocrest_ui::reference_ruler
