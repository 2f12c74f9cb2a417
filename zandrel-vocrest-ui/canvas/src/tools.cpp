// The mouse tools: what a click, a double click or a drag on the note canvas asks for.
#include "zandrel_vocrest_ui/tools.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_ui/input.h"

namespace zandrel_vocrest_ui::tools {
namespace {

namespace numeric = zandrel_vocrest_math::numeric;
using editor::Axis;
using toolkit::Vec2;
using zandrel_vocrest_commands::Tool;
using zandrel_vocrest_json::Value;
using zandrel_vocrest_model::Note;

// Gives the same text as ids_selector does for a list of one.
std::string one(std::uint64_t id) { return "ids:" + std::to_string(id); }

bool is_selected(const Session& session, std::uint64_t id) {
    const auto& s = session.document.selection;
    return std::find(s.begin(), s.end(), id) != s.end();
}

void push(CommandQueue& queue, std::string name, Value args) { queue.push_back({std::move(name), std::move(args)}); }

/// Samples as a JSON integer: rounded half away from zero, saturating, NaN giving 0.
Value samples_value(double samples) { return numeric::round_to<std::int64_t>(samples); }

// Turns a horizontal distance into samples: 48000 samples over 800 points is 60 per point, so 10
// points give 600. The width counts as at least 1, which avoids a division by zero in a collapsed
// view.
double delta_samples(const CanvasView& view, float dx) {
    return view.length / std::max<double>(view.rect.width(), 1.0) * dx;
}

// Screen y grows downward, hence the minus sign: with 2400 cents over 480 points, dragging up by
// 40 points (dy = -40) gives +200 cents.
double delta_cents(const CanvasView& view, float dy) { return -dy * view.pitch_range / view.rect.height(); }

// Snaps a move while keeping the note's own distance from its grid line. With t = 1030 and ds =
// 980, if grid_snap gives 1000 and 2000, the offset 30 is kept and the result is 2000 + 30 - 1030
// = 1000. With alt held, or for an unknown note, the distance is only rounded.
double snapped_move(const Session& session, std::uint64_t note, double ds, bool alt) {
    const auto& document = session.document;
    const auto ref = document.find_note(note);
    if (alt || !ref) return numeric::round_half_away(ds);
    // The onset is relative to its source, so the source's origin is added to get the document
    // time that the grid works in.
    const double t = static_cast<double>(document.source_origin(ref->source)) +
                     static_cast<double>(ref->note->edited_onset());
    const double g0 = zandrel_vocrest_commands::util::grid_snap(document, t);
    const double g1 = zandrel_vocrest_commands::util::grid_snap(document, t + ds);
    double r = t - g0;
    // An offset under one sample counts as being on the grid, so such a note lands on the new grid
    // line instead of carrying a fraction along.
    if (std::abs(r) < 1.0) r = 0.0;
    return numeric::round_half_away(g1 + r - t);
}

// Snaps x first and converts it to a position in the note afterwards, so the position follows the
// snapped line and not the raw pointer. Used by both the double click and the end of a drag.
QueuedCommand starting_point_at(const NoteEditor& editor, std::uint64_t note, const CanvasView& view,
                                const Session& session, Modifiers modifiers, float x) {
    const float snapped = assignment::drag_snap_x(x, editor.start_lines, note, editor.assign, modifiers.alt);
    const auto ref = session.document.find_note(note);
    const std::int64_t position = ref ? position_in_note(view, session, note, snapped).value_or(0) : 0;
    // position_in_note can return the span's end itself, which is one past the last sample, so the
    // position is held to end - 1. An unknown note gets position 0.
    const std::int64_t last = ref ? ref->note->span.end - 1 : 0;
    return {"assign.set_starting_point", Value::object({{"note", note}, {"position", std::min(last, position)}})};
}

}  // namespace

// Turns a distance in points into a zoom factor between lowest and 1 / lowest. One notch forward
// gives 1.15, one back 1 / 1.15; with lowest = 0.25 the factor stays within 0.25 and 4. lowest
// must be above zero and no greater than 1.
double zoom_factor(double points, double lowest) {
    // One notch's factor raised to the notches moved; a move back divides by the very same value.
    const double f = std::pow(1.15, std::abs(points) / static_cast<double>(toolkit::points_per_wheel_notch));
    // The cap is applied before the direction is chosen, so equal moves forward and back cancel
    // out even at the limit.
    const double held = std::min(f, 1.0 / lowest);
    return points >= 0.0 ? held : 1.0 / held;
}

// Joins ids with commas and no spaces: 3, 5 and 8 give "ids:3,5,8".
std::string ids_selector(const std::vector<std::uint64_t>& ids) {
    std::string text = "ids:";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(ids[i]);
    }
    return text;
}

// Collects the notes that a shift click spans, both ends included, in the order the source stores
// them. If either note is gone, only the clicked one is returned; if the two lie in different
// sources there is no common run of notes, so just the two are returned.
std::vector<std::uint64_t> passage(const Session& session, std::uint64_t from, std::uint64_t to) {
    const auto& document = session.document;
    const auto a = document.find_note(from);
    const auto b = document.find_note(to);
    if (!a || !b) return {to};
    const auto* source = a->source == b->source ? document.source(a->source) : nullptr;
    if (!source) return {from, to};
    // Ordering the two starts lets the range be picked in either direction.
    const std::int64_t lo = std::min(a->note->edited_span().start, b->note->edited_span().start);
    const std::int64_t hi = std::max(a->note->edited_span().start, b->note->edited_span().start);
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < source->notes.size(); ++i) {
        const Note& note = source->notes[i];
        const std::int64_t start = note.edited_span().start;
        // Only the start counts: a note that begins before the range and sounds into it is left
        // out, while one sharing its start with either end is taken in.
        if (lo <= start && start <= hi) ids.push_back(note.id);
    }
    return ids;
}

// Maps a screen x to a position in the note's unedited span, by way of the fraction covered of the
// edited span. If a note of span 0 to 1000 is stretched to 1000 to 3000, a point at 2000 after the
// source's origin is halfway, so the result is 500. An x outside the note gives the nearer end;
// only an unknown id gives nothing.
std::optional<std::int64_t> position_in_note(const CanvasView& view, const Session& session, std::uint64_t note,
                                             float x) {
    const auto& document = session.document;
    const auto ref = document.find_note(note);
    if (!ref) return std::nullopt;
    const double s = view.sample_at(x);
    const double origin = static_cast<double>(document.source_origin(ref->source));
    const auto e = ref->note->edited_span();
    const auto u = ref->note->span;
    // A length of at least 1 keeps an empty edited span from dividing by zero.
    const double f = std::clamp((s - origin - static_cast<double>(e.start)) /
                                    std::max(static_cast<double>(e.end - e.start), 1.0),
                                0.0, 1.0);
    return u.start + numeric::round_to<std::int64_t>(f * static_cast<double>(u.end - u.start));
}

// Turns a click into at most one command. The anchor it keeps in the editor is the fixed end of
// later shift ranges.
void click(NoteEditor& editor, const Session& session, Modifiers modifiers, CommandQueue& queue, float x, float y) {
    const auto found = editor.hit(x, y);
    // This tool never changes the selection: a click anywhere but on a start edge does nothing.
    if (session.view.tool == Tool::separation_type) {
        if (found && found->second == Zone::start_edge)
            push(queue, "note.set_separation_type", Value::object({{"select", one(found->first)}}));
        return;
    }
    // Empty canvas clears the selection whatever modifiers are held, and the anchor stays as it
    // was.
    if (!found) {
        push(queue, "selection.clear", Value::object({}));
        return;
    }
    const std::uint64_t id = found->first;
    // Shift needs an anchor on another note to make a range; without one it adds the note, like
    // command.
    const bool range = modifiers.shift && editor.anchor && *editor.anchor != id;
    // Tested before the range, so command with shift on a selected note removes that note. Neither
    // this branch nor the range moves the anchor, so repeated shift clicks all measure from the
    // same note.
    if (modifiers.command && is_selected(session, id)) {
        push(queue, "selection.remove", Value::object({{"select", one(id)}}));
    } else if (range) {
        push(queue, "selection.set", Value::object({{"select", ids_selector(passage(session, *editor.anchor, id))}}));
    } else if (modifiers.command || modifiers.shift) {
        editor.anchor = id;
        push(queue, "selection.add", Value::object({{"select", one(id)}}));
    } else {
        editor.anchor = id;
        push(queue, "selection.set", Value::object({{"select", one(id)}}));
    }
}

// x decides where in the note the handle sits and samples how far it is moved: a double click
// passes 0, a drag its length. Nothing is queued when the note no longer exists.
void handle_at(std::uint64_t note, const CanvasView& view, const Session& session, std::int64_t samples,
               CommandQueue& queue, float x) {
    const auto position = position_in_note(view, session, note, x);
    if (!position) return;
    push(queue, "note.add_time_handle",
         Value::object({{"note", note}, {"position", *position}, {"samples", samples}}));
}

// Acts on the note under the pointer by its id, whether or not it is selected, unlike
// drag_command, which mostly addresses the selection. A double click on empty canvas does nothing.
void double_click(const NoteEditor& editor, const CanvasView& view, const Session& session, Modifiers modifiers,
                  CommandQueue& queue, float x, float y) {
    const auto found = editor.hit(x, y);
    if (!found) return;
    const std::uint64_t id = found->first;
    const std::string select = one(id);
    switch (session.view.tool) {
    case Tool::main:
    case Tool::pitch:
        push(queue, "note.quantize_pitch", Value::object({{"select", select}, {"keep_offset", modifiers.alt}}));
        break;
    case Tool::pitch_modulation:
        push(queue, "note.set_pitch_curve_scale", Value::object({{"select", select}, {"modulation_pct", 0}}));
        break;
    case Tool::pitch_drift:
        push(queue, "note.set_pitch_curve_scale", Value::object({{"select", select}, {"drift_pct", 0}}));
        break;
    case Tool::formant: push(queue, "note.set_formant", Value::object({{"select", select}, {"value", 0}})); break;
    case Tool::amplitude: push(queue, "note.mute", Value::object({{"select", select}})); break;
    case Tool::fade: push(queue, "note.fade", Value::object({{"select", select}, {"discard", true}})); break;
    case Tool::sibilant_balance:
        push(queue, "note.set_sibilant_balance", Value::object({{"select", select}, {"value", 0}}));
        break;
    case Tool::time: push(queue, "note.quantize_time", Value::object({{"select", select}})); break;
    case Tool::time_handle: handle_at(id, view, session, 0, queue, x); break;
    case Tool::attack_speed:
        push(queue, "note.set_attack_speed", Value::object({{"select", select}, {"value", 0}}));
        break;
    case Tool::note_separation:
        if (const auto position = position_in_note(view, session, id, x))
            push(queue, "note.separate", Value::object({{"note", id}, {"position", *position}}));
        break;
    case Tool::activation: {
        // Potential notes are looked up first, across the sources, and are always switched on.
        // Only an id that is not among them is treated as an ordinary note and toggled.
        bool potential = false;
        for (const auto& source : session.document.sources)
            if (source.potential_notes.find(id)) potential = true;
        if (potential) {
            push(queue, "assign.activate", Value::object({{"potential", id}, {"active", true}}));
        } else if (const auto ref = session.document.find_note(id)) {
            const Note& note = *ref->note;
            // An explicit activation edit wins over the note's kind; the opposite of the current
            // state is then sent.
            const bool active =
                note.edits.assignment.activated.value_or(note.kind == zandrel_vocrest_model::NoteKind::active);
            push(queue, "assign.activate", Value::object({{"select", select}, {"active", !active}}));
        }
        break;
    }
    case Tool::starting_point: {
        const auto ref = session.document.find_note(id);
        // Works as a toggle: an existing starting point is removed by sending a null position,
        // otherwise one is placed at the click.
        if (ref && ref->note->edits.assignment.starting_point) {
            push(queue, "assign.set_starting_point", Value::object({{"note", id}, {"position", nullptr}}));
        } else {
            queue.push_back(starting_point_at(editor, id, view, session, modifiers, x));
        }
        break;
    }
    default: break;
    }
}

// Chooses the kind of drag and stores it in the editor, where drag_end later reads it. Of the
// tests below, the first that fits wins.
void drag_start(NoteEditor& editor, const Session& session, Modifiers modifiers, CommandQueue& queue, float x,
                float y) {
    const Tool tool = session.view.tool;
    // Comes before the hit test, so panning also works when the drag begins on a note. The view's
    // start and lowest pitch are kept as they were at the press.
    if (tool == Tool::scroll) {
        editor.drag = editor::drag::Pan{{x, y}, session.view.start, session.view.pitch_low};
        return;
    }
    const auto found = editor.hit(x, y);
    if (!found) {
        editor.drag = editor::drag::Lasso{{x, y}};
        return;
    }
    // The path begins with the note under the pointer; drag_end adds the whole path to the
    // selection.
    if (modifiers.shift && tool == Tool::main) {
        editor.drag = editor::drag::Snake{{found->first}};
        return;
    }
    // The edit sent at the end of the drag mostly addresses "selected", so the grabbed note has to
    // be selected before that. If it already is, the selection stays untouched and the whole group
    // is dragged together.
    if (!is_selected(session, found->first))
        push(queue, modifiers.shift ? "selection.add" : "selection.set",
             Value::object({{"select", one(found->first)}}));
    // The axis starts undecided; a move or pitch drag released in that state queues nothing.
    editor.drag = editor::drag::NoteDrag{found->second, Axis::undecided, {x, y}, found->first};
}

// Finishes whichever drag is stored. A pan has no branch here and queues nothing, and the stored
// drag is not reset, since the editor is const.
void drag_end(const NoteEditor& editor, const CanvasView& view, const Session& session, Modifiers modifiers,
              CommandQueue& queue, float x, float y) {
    if (const auto* lasso = std::get_if<editor::drag::Lasso>(&editor.drag)) {
        const Vec2 o = lasso->origin;
        // Sorting the corners lets the lasso be drawn in any direction. The larger y is lower on
        // screen, so it supplies pitch_low.
        const float xa = numeric::nan_min(o.x, x), xb = numeric::nan_max(o.x, x);
        const float ya = numeric::nan_min(o.y, y), yb = numeric::nan_max(o.y, y);
        push(queue, "selection.lasso",
             Value::object({{"start", view.sample_at(xa)},
                            {"end", view.sample_at(xb)},
                            {"pitch_low", view.cents_at(yb)},
                            {"pitch_high", view.cents_at(ya)},
                            {"add", modifiers.shift || modifiers.command}}));
    } else if (const auto* d = std::get_if<editor::drag::NoteDrag>(&editor.drag)) {
        drag_command(editor, d->zone, d->axis, d->note, view, session, d->origin, {x, y}, modifiers, queue);
    } else if (const auto* snake = std::get_if<editor::drag::Snake>(&editor.drag)) {
        push(queue, "selection.add", Value::object({{"select", ids_selector(snake->path)}}));
    }
}

// Turns the distance from press to release into at most one command. The edits apply to the
// selection, except that time handles and starting points name the grabbed note.
void drag_command(const NoteEditor& editor, Zone zone, Axis axis, std::uint64_t note, const CanvasView& view,
                  const Session& session, Vec2 origin, Vec2 release, Modifiers modifiers, CommandQueue& queue) {
    const Tool tool = session.view.tool;
    const float dx = release.x - origin.x;
    const float dy = release.y - origin.y;
    const double ds = delta_samples(view, dx);
    const double dc = delta_cents(view, dy);
    const std::string selected = "selected";
    auto relative = [&](std::string name, std::string key, double value) {
        push(queue, std::move(name), Value::object({{"select", selected}, {key, value}, {"relative", true}}));
    };
    // Edges are handled before the axis is looked at, so a drag from an edge stretches even if it
    // runs vertically. A zone that is neither the body nor the start edge counts as the end.
    if ((tool == Tool::main || tool == Tool::time) && zone != Zone::body) {
        push(queue, "note.stretch",
             Value::object({{"select", selected},
                            {"edge", zone == Zone::start_edge ? "start" : "end"},
                            {"samples", samples_value(ds)}}));
        return;
    }
    switch (tool) {
    case Tool::main:
    case Tool::pitch:
    case Tool::time:
        // The pitch tool ignores horizontal drags and the time tool vertical ones; the main tool
        // takes both.
        if (axis == Axis::horizontal && tool != Tool::pitch) {
            push(queue, "note.move",
                 Value::object({{"select", selected},
                                {"samples", samples_value(snapped_move(session, note, ds, modifiers.alt))}}));
        } else if (axis == Axis::vertical && tool != Tool::time) {
            // With pitch snap on and alt not held, the shift is sent in whole semitones: 260 cents
            // become 3. Otherwise it goes out as 260 cents.
            const bool semitones =
                session.document.prefs.pitch_snap != zandrel_vocrest_model::PitchSnap::none && !modifiers.alt;
            if (semitones)
                push(queue, "note.set_pitch",
                     Value::object({{"select", selected}, {"semitones", numeric::round_half_away(dc / 100.0)}}));
            else
                push(queue, "note.set_pitch",
                     Value::object({{"select", selected}, {"offset_cents", numeric::round_half_away(dc)}}));
        }
        break;
    // In this and the other relative edits, dy is negated so that dragging up raises the value.
    case Tool::pitch_modulation: relative("note.set_pitch_curve_scale", "modulation_pct", -dy * editor.percent_per_point); break;
    case Tool::pitch_drift: relative("note.set_pitch_curve_scale", "drift_pct", -dy * editor.percent_per_point); break;
    case Tool::formant: relative("note.set_formant", "value", -dy * editor.formant_cents_per_point); break;
    case Tool::amplitude: relative("note.set_gain", "value", -dy * editor.gain_db_per_point); break;
    case Tool::sibilant_balance: relative("note.set_sibilant_balance", "value", -dy * editor.percent_per_point); break;
    // Unlike its neighbours this sends an absolute value, held to -100 to 100, so each drag counts
    // from zero and not from the note's current setting.
    case Tool::attack_speed:
        push(queue, "note.set_attack_speed",
             Value::object({{"select", selected},
                            {"value", std::clamp(static_cast<double>(-dy * editor.percent_per_point), -100.0, 100.0)}}));
        break;
    // Dragging right gives a time factor above 1 and dragging up a pitch factor above 1, each
    // between 0.25 and 4.
    case Tool::zoom:
        push(queue, "view.zoom",
             Value::object({{"time_factor", zoom_factor(dx, 0.25)}, {"pitch_factor", zoom_factor(-dy, 0.25)}}));
        break;
    // The handle is placed where the drag began; the distance dragged is its displacement.
    case Tool::time_handle:
        if (axis == Axis::horizontal)
            handle_at(note, view, session, numeric::round_to<std::int64_t>(ds), queue, origin.x);
        break;
    // The half of the note where the drag began picks fade-in or fade-out, and the release point
    // sets its length as a fraction of the span. On a span of 0 to 1000, dragging from 200 to 300
    // gives a fade-in of 0.3, and from 900 to 800 a fade-out of 0.2.
    case Tool::fade: {
        const auto ref = session.document.find_note(note);
        const auto p0 = position_in_note(view, session, note, origin.x);
        const auto p1 = position_in_note(view, session, note, release.x);
        // If the note is gone there is nothing to measure, so view.get is queued in place of an
        // edit.
        if (!ref || !p0 || !p1) {
            push(queue, "view.get", Value::object({}));
            break;
        }
        const auto u = ref->note->span;
        const std::int64_t mid = (u.start + u.end) / 2;
        const double len = static_cast<double>(std::max<std::int64_t>(u.end - u.start, 1));
        if (*p0 < mid)
            push(queue, "note.fade",
                 Value::object({{"select", selected},
                                {"fade_in", Value::object({{"length", std::clamp((*p1 - u.start) / len, 0.0, 1.0)},
                                                           {"curve", 0.0}})}}));
        else
            push(queue, "note.fade",
                 Value::object({{"select", selected},
                                {"fade_out", Value::object({{"length", std::clamp((u.end - *p1) / len, 0.0, 1.0)},
                                                            {"curve", 0.0}})}}));
        break;
    }
    // Works only in assignment mode and uses the release point, not the press.
    case Tool::starting_point:
        if (session.document.assignment_mode)
            queue.push_back(starting_point_at(editor, note, view, session, modifiers, release.x));
        break;
    default: break;
    }
}

}  // namespace zandrel_vocrest_ui::tools
