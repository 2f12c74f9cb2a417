// The Tuning ruler: a line per degree with its interval, the selected notes' pitches while
// Interval Monitoring is on, and the edits: drag a degree, shift-click to insert an interval,
// shift-double-click to remove one, click to select the degree the rulers act on.
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_ui/controls.h"
#include "zandrel_vocrest_ui/menu.h"
#include "zandrel_vocrest_ui/scale_rulers.h"

namespace zandrel_vocrest_ui::scale_rulers {

using toolkit::Anchor;
using zandrel_vocrest_json::Value;
namespace numeric = zandrel_vocrest_math::numeric;

namespace {

// A labelled text field inside an open menu, placed by the menu's own layout.
void menu_text_edit(toolkit::Area& parent, std::string_view label, std::string& text) {
    // Read before the row is built, since this is where the menu would place its next item. The
    // row takes its id from the label, so two fields under one parent need different labels.
    const toolkit::Vec2 at = toolkit::layout_cursor();
    toolkit::Area row(parent.ui(), Rect::from_size(at, {320.0f, 22.0f}), toolkit::Layout::left_to_right,
                      parent.make_id(label));
    labelled_text_edit(row, label, text);
}

// The stretch of the project scale: a drag value queueing `scale.stretch` in each frame the
// user changes it, and the way to the Stretch Tuning window.
void stretch_item(toolkit::Area& area, const Session& session, WindowRequests& windows, CommandQueue& queue) {
    double stretch = session.document.scale.stretch_cents_per_octave;
    // Kept from before the drag is drawn: with the far corner of the drawn item it gives the rect
    // recorded below, under which the slider can be found by name.
    const toolkit::Vec2 at = toolkit::layout_cursor();
    const bool changed = toolkit::drag("##stretch", stretch,
                                       {.min = -50.0, .max = 50.0, .speed = 0.1f, .format = "%.1f ct per octave",
                                        .clamp = true, .width = 180.0f});
    toolkit::Response r;
    r.id = area.make_id("Stretch per octave");
    r.rect = {at, toolkit::last_item().rect.max};
    area.record(r, toolkit::Role::slider, "Stretch per octave", std::nullopt, stretch, {});
    // `stretch` is a local copy, so the document changes when the command runs. The command
    // carries the new value itself, not the difference from the old one.
    if (changed) queue.push_back({"scale.stretch", Value::object({{"cents_per_octave", stretch}})});
    if (toolkit::menu_item(area.ui(), "Stretch Tuning Curve...")) windows.push(WindowRequest::stretch_window);
}

// The units the Tuning ruler writes its intervals in.
void interval_items(toolkit::Area& area, const Session& session, CommandQueue& queue) {
    // The second string of a pair is both the option sent and the one compared for the check mark.
    // A stored value outside the three leaves them all unchecked.
    for (const auto& [label, value] : {std::pair{"Cents", "cents"}, std::pair{"Hertz", "hertz"},
                                      std::pair{"Turkish Commas", "commas"}})
        if (toolkit::menu_check(area.ui(), label, session.view.interval_display == value))
            queue.push_back({"view.set_option", Value::object({{"name", "interval_display"}, {"value", value}})});
}

}  // namespace

// Typing changes `name_text` alone; the degree is renamed once Set Name is picked, with the text
// sent as typed, even when it is empty.
void name_box(toolkit::Area& area, RulerState& rulers, std::uint64_t degree, CommandQueue& queue) {
    menu_text_edit(area, "Degree name", rulers.name_text);
    if (toolkit::menu_item(area.ui(), "Set Name"))
        queue.push_back({"scale.set_degree", Value::object({{"index", degree}, {"name", rulers.name_text}})});
}

// Entries that need a degree take the one selected in the view, not the one under the pointer, and
// the scale itself is changed by the queued commands, not here.
void tuning_menu(toolkit::Area& area, const Session& session, RulerState& rulers, WindowRequests& windows,
                 CommandQueue& queue) {
    auto& ui = area.ui();
    const std::uint64_t degree = session.view.ruler_degree;
    if (toolkit::menu_item(ui, "Insert Interval Above Selection"))
        queue.push_back({"scale.insert_interval", Value::object({{"after", degree}})});
    // Offered on degree 0 too: the command refuses the tonic and reports it, whereas the
    // shift-double-click in `tuning_ruler` queues nothing there.
    if (toolkit::menu_item(ui, "Remove Interval"))
        queue.push_back({"scale.remove_interval", Value::object({{"index", degree}})});
    if (toolkit::menu_item(ui, "Insert Chromatic Intervals"))
        queue.push_back({"scale.insert_chromatic", Value::object({})});
    if (toolkit::menu_item(ui, "Remove Non Scale Intervals"))
        queue.push_back({"scale.remove_non_scale", Value::object({})});
    if (toolkit::menu_item(ui, "Set as Tuning Root"))
        queue.push_back({"scale.set_tonic_degree", Value::object({{"index", degree}})});
    toolkit::sub_menu(ui, "Assigned Note Name", [&] { name_box(area, rulers, degree, queue); });
    if (toolkit::menu_item(ui, "Round Tuning to Equal Temperament"))
        queue.push_back({"scale.round_to_equal_temperament", Value::object({})});
    toolkit::sub_menu(ui, "Stretch Tuning", [&] { stretch_item(area, session, windows, queue); });
    toolkit::sub_menu(ui, "Create New Scale Based On", [&] {
        // Edits the same `name_text` as the degree name box, so text typed in one shows up in the
        // other.
        menu_text_edit(area, "Scale name", rulers.name_text);
        if (toolkit::menu_item(ui, "Create"))
            queue.push_back({"scale.create_based_on", Value::object({{"name", rulers.name_text}})});
    });
    toolkit::sub_menu(ui, "Interval Display", [&] { interval_items(area, session, queue); });
    const bool monitoring = session.view.interval_monitoring;
    if (toolkit::menu_check(ui, "Interval Monitoring", monitoring))
        queue.push_back({"view.set_option", Value::object({{"name", "interval_monitoring"}, {"value", !monitoring}})});
}

// Draws the lines, then turns gestures into commands, then runs the menu. The scale is read and
// not written; the drag and the typed name, which must last between frames, live in `rulers`.
void tuning_ruler(toolkit::Area& area, Rect rect, const CanvasGeometry& g, const Session& session, RulerState& rulers,
                  const theme::Theme& theme, WindowRequests& windows, CommandQueue& queue) {
    const RulerColours colours = RulerColours::from(theme);
    const toolkit::Response r = strip(area, rect, "Tuning", colours);
    const toolkit::ClipScope clip(toolkit::Rect{rect.min, {rect.max.x + 1.0f, rect.max.y}});  // the right edge line included
    const auto p = area.painter();
    const auto& doc = session.document;
    const auto& scale = doc.scale;
    // Add `ref` to a degree's pitch to place it on the canvas, and subtract it from a canvas pitch
    // to get back to the scale.
    const double ref = reference_offset(session);
    const float tolerance = rulers.config.pick_tolerance;

    // The extra 100 cents on either side bring in degrees just out of view, whose labels may still
    // reach into the strip. A view of 5800 to 6400 cents with `ref` 0 asks for 5700 to 6500.
    for (const auto& d : scale.degree_pitches(g.pitch_low - ref - 100.0, g.pitch_low + g.pitch_range - ref + 100.0)) {
        const float y = g.y_of(d.pitch_cents + ref);
        p.line({rect.min.x, y}, {rect.max.x, y}, d.degree == session.view.ruler_degree ? 2.0f : 1.0f, colours.text);
        const double cents = d.degree < scale.steps.size() ? scale.steps[d.degree].cents : 0.0;
        p.text({rect.min.x + 3.0f, y - 1.0f}, Anchor::left_bottom, {toolkit::Family::proportional, 9.0f}, colours.text,
               zandrel_vocrest_model::scale::interval_display(session.view.interval_display, cents, doc.reference_pitch));
    }
    // Note pitches are canvas pitches already, so `ref` is not added. A selected id that finds no
    // note is skipped.
    if (session.view.interval_monitoring) {
        for (const auto id : doc.selection) {
            const auto found = doc.find_note(id);
            if (!found || !found->note) continue;
            const float y = g.y_of(static_cast<double>(found->note->edited_centre_cents()));
            p.line({rect.min.x, y}, {rect.min.x + 10.0f, y}, 2.0f, colours.highlight);
        }
    }

    // A drag retunes one degree, queued once on release; the tonic stays.
    if (r.drag_started) {
        // Cleared first, so a drag begun on the tonic or on empty space cannot carry on with an
        // earlier degree.
        rulers.tuning_drag.reset();
        if (r.press_origin) {
            // Looks where the button went down, not where the pointer is by now. Storing that
            // pitch beside the degree's cents makes the drag relative: a press slightly off the
            // line does not make the degree jump.
            const auto d = degree_at(session, g, r.press_origin->y, tolerance);
            if (d && d->degree != 0 && d->degree < scale.steps.size())
                rulers.tuning_drag = TuningDrag{d->degree, scale.steps[d->degree].cents, g.pitch_at(r.press_origin->y)};
        }
    }
    if (r.dragging && rulers.tuning_drag && r.pointer)
        p.line({rect.min.x, r.pointer->y}, {rect.max.x, r.pointer->y}, 2.0f, colours.highlight);
    if (r.drag_stopped) {
        // Emptied whether or not there is a pointer; without one the release queues nothing.
        const auto drag = std::exchange(rulers.tuning_drag, std::nullopt);
        if (drag && r.pointer) {
            // Degree 3 at 300 cents, pressed at 6300 and released at 6315, gives 300 + 6315 - 6300
            // = 315. Released at 5810 it would be -190, which the floor raises to 1, still above
            // the tonic.
            const double cents =
                numeric::nan_max(drag->start_cents + g.pitch_at(r.pointer->y) - drag->start_pointer_cents, 1.0);
            queue.push_back({"scale.set_degree", Value::object({{"index", drag->index}, {"cents", cents}})});
        }
    }

    const bool shift = area.ui().modifiers().shift;
    // The double click is tested first, so it is not also taken as an insertion. A shift-click
    // that hits a degree fails the second test and ends up selecting it.
    if (r.pointer && r.double_clicked && shift) {
        const auto d = degree_at(session, g, r.pointer->y, tolerance);
        if (d && d->degree != 0) queue.push_back({"scale.remove_interval", Value::object({{"index", d->degree}})});
    } else if (r.pointer && r.clicked && shift && !degree_at(session, g, r.pointer->y, tolerance)) {
        // The floor of one cent keeps the divisor of `fmod` from being zero.
        const double period = numeric::nan_max(scale.period_cents, 1.0);
        double rel = std::fmod(g.pitch_at(r.pointer->y) - ref - (scale.tonic * 100.0 + scale.tonic_offset_cents), period);
        // `fmod` keeps the sign of its first argument, so a point below the tonic comes out
        // negative: -50 in a period of 1200 becomes 1150.
        if (rel < 0.0) rel += period;
        std::size_t after = 0;
        // Walks down from the top to the last step below `rel`; the decrement inside the test lets
        // the unsigned index stop at 0. With steps 0, 200 and 400, a `rel` of 250 gives 1 and 1150
        // gives 2.
        for (std::size_t i = scale.steps.size(); i-- > 0;)
            if (scale.steps[i].cents < rel) {
                after = i;
                break;
            }
        queue.push_back({"scale.insert_interval", Value::object({{"after", after}, {"cents", rel}})});
    } else if (r.clicked || r.secondary_clicked) {
        // A secondary click selects as well, so the menu it opens acts on the degree that was
        // clicked.
        select_degree_under_pointer(g, session, queue, r.pointer, tolerance);
    }

    const std::string menu = "tuning-menu";
    if (r.secondary_clicked) toolkit::open_menu(menu);
    // Called in each frame, with `open_menu` called just on the click. Coming last, it queues its
    // commands after the selection made above.
    toolkit::popup_menu(menu, [&] { tuning_menu(area, session, rulers, windows, queue); });
}

}  // namespace zandrel_vocrest_ui::scale_rulers
