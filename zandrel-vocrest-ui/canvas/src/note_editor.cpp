// One frame of the note canvas: background, lanes, beat lines, replace ranges, blobs, gesture
// feedback and the play line, then the input that turns into commands and monitor events.
#include "zandrel_vocrest_ui/note_editor.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_model/prefs.h"
#include "zandrel_vocrest_ui/blobs.h"
#include "zandrel_vocrest_ui/steps.h"
#include "zandrel_vocrest_ui/tools.h"

namespace zandrel_vocrest_ui::editor {
namespace {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_commands::Tool;
using zandrel_vocrest_json::Value;

// Paints the semitone lanes over the full width first, then lays the chord-coloured lanes over
// them. Stretches without a chord therefore keep the colours of the first pass.
void pitch_background(const toolkit::Painter& p, const CanvasView& view, const Session& session,
                      const theme::Theme& theme) {
    const auto& document = session.document;
    // With the tracks of a unison spread apart, the plain background colour stays and no lanes or
    // pitch lines are drawn.
    if (session.view.spread_unison && document.tracks.size() >= 2) return;
    // How far the tuning lies from 440 Hz, in cents. A reference of 442 Hz gives about 7.9, which
    // moves every lane up by that much.
    const double offset = zandrel_vocrest_math::units::ratio_to_cents(document.reference_pitch / 440.0);
    const Rect& r = view.rect;
    // Only the visible semitones, and never more than the cap, whatever range a remote view sets.
    const toolkit::StepPlan plan =
        toolkit::plan_steps(view.pitch_low - offset, view.pitch_range + 100.0, 100.0, r.height(), 10.0, 0.0, 512);
    const std::string& background = session.view.pitch_background;
    // A lane reaches 50 cents to each side of its semitone, so neighbouring lanes meet without a
    // gap. The beat tells lane_light which chord to use; without one the document scale decides
    // for the chord backgrounds.
    auto lane = [&](std::int64_t n, float xa, float xb, std::optional<double> beat) {
        const double centre = 100.0 * static_cast<double>(n) + offset;
        const float top = view.y_of(centre + 50.0);
        const float bottom = view.y_of(centre - 50.0);
        const bool light = lane_light(session, static_cast<std::int32_t>(n), beat);
        p.fill_rect({{xa, top}, {xb, bottom}}, 0.0f, light ? theme.lane_lit : theme.lane_dark);
    };
    for (std::int64_t k = 0; k < plan.count; ++k) {
        const auto index = toolkit::step_at(plan, k);
        if (!index) break;
        const std::int64_t n = *index;
        if (background == "pitch_lines") {
            const float y = view.y_of(100.0 * static_cast<double>(n) + offset);
            p.line({r.min.x, y}, {r.max.x, y}, 1.0f, theme.beat_line);
        } else {
            lane(n, r.min.x, r.max.x, std::nullopt);
        }
    }
    if (background != "chord" && background != "chord_scale") return;
    for (const auto& span : document.chords) {
        // Chord spans are stored in beats, while the canvas maps samples to x, so both ends pass
        // through the document's tempo map first.
        const float a = view.x_of(document.tempo.beat_to_sample(span.start_beat));
        const float b = view.x_of(document.tempo.beat_to_sample(span.end_beat));
        // The span is cut to the canvas, and an end that comes out as NaN falls back to the canvas
        // edge. A chord wholly outside ends up with xa at or beyond xb and is skipped.
        const float xa = std::isnan(a) ? r.min.x : std::max(r.min.x, a);
        const float xb = std::isnan(b) ? r.max.x : std::min(r.max.x, b);
        if (!(xa < xb)) continue;
        // The span's start beat stands for the whole chord, because spans include their start. If
        // two chords overlap there, chord_at returns the one listed first for both.
        for (std::int64_t k = 0; k < plan.count; ++k)
            if (const auto n = toolkit::step_at(plan, k)) lane(*n, xa, xb, span.start_beat);
    }
}

void beat_lines(const toolkit::Painter& p, const CanvasView& view, const Session& session,
                const std::optional<zandrel_vocrest_model::TempoMap>& grid_tempo, const theme::Theme& theme) {
    const auto& document = session.document;
    const auto& changes = document.time_signatures.changes;
    // Only the first time signature sets the bar length for the whole canvas. Without any, a bar
    // has 4 beats, and a numerator of 0 is raised to 1.
    const std::uint32_t per_bar = changes.empty() ? 4u : std::max<std::uint32_t>(changes.front().numerator, 1u);
    // A grid tempo, when given, replaces the document's tempo for these lines alone; the chord
    // lanes keep using the document's.
    const auto& tempo = grid_tempo ? *grid_tempo : document.tempo;
    for (const BeatLine& line : beat_line_xs(view, per_bar, tempo))
        p.line({line.x, view.rect.min.y}, {line.x, view.rect.max.y}, 1.0f,
               line.is_bar ? theme.bar_line : theme.beat_line);
}

// Widens the rectangle by 2 points on each side, borders included, so thin or short notes are
// easier to point at.
bool matches(const Rect& r, float x, float y) {
    return r.min.x - 2.0f <= x && x <= r.max.x + 2.0f && r.min.y - 2.0f <= y && y <= r.max.y + 2.0f;
}

toolkit::Modifiers modifiers_of(const toolkit::Ui& ui) { return ui.modifiers(); }

// Several wheel events can arrive in one frame. Their deltas are summed, so none is lost and at
// most one scroll or zoom follows.
Vec2 wheel_delta(toolkit::Ui& ui) {
    Vec2 d{0.0f, 0.0f};
    for (const auto& event : ui.events().events())
        if (const auto* wheel = std::get_if<toolkit::WheelEvent>(&event)) d = d + wheel->delta;
    return d;
}

}  // namespace

CanvasView view_of(Rect canvas, const Session& session) {
    const auto& v = session.view;
    return canvas_view(canvas, v.start, v.length, v.pitch_low, v.pitch_range);
}

// Extends the snake's path, or shortens it when the pointer goes back to the note before the last.
// From 1, 2, 3, the id 2 gives 1, 2; the id 4 gives 1, 2, 3, 4; the ids 1 and 3 change nothing. A
// path thus holds no id twice.
void snake_step(std::vector<std::uint64_t>& path, std::uint64_t id) {
    if (path.size() >= 2 && path[path.size() - 2] == id) {
        path.pop_back();
        return;
    }
    if (std::find(path.begin(), path.end(), id) == path.end()) path.push_back(id);
}

// Searches from the back, so where notes overlap the later entry of hits wins. The answer depends
// on when it is asked: show replaces hits halfway through the frame, and before that the
// rectangles are those of the previous one.
std::optional<std::pair<std::uint64_t, Zone>> NoteEditor::hit(float x, float y) const {
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        const Rect& r = it->rect;
        if (!matches(r, x, y)) continue;
        const float width = r.max.x - r.min.x;
        // A note must be wider than three edge widths to have edge zones, which leaves more than a
        // third of it as body. If edge_width were 6, an 18-point note would be all body and a
        // 20-point one would keep 8 points of body between its edges.
        const bool has_edges = width > 3.0f * edge_width;
        Zone zone = Zone::body;
        if (has_edges && x - r.min.x < edge_width) zone = Zone::start_edge;
        else if (has_edges && r.max.x - x < edge_width) zone = Zone::end_edge;
        return std::pair{it->note, zone};
    }
    return std::nullopt;
}

// An editable note lies in front for the pointer: where hit finds one, the reference notes beneath
// are not considered.
std::optional<std::uint32_t> NoteEditor::reference_track_at(float x, float y) const {
    if (hit(x, y)) return std::nullopt;
    for (auto it = reference_hits.rbegin(); it != reference_hits.rend(); ++it)
        if (matches(it->hit.rect, x, y)) return it->track;
    return std::nullopt;
}

// Paints from back to front and then handles the input. The order matters, because blobs::draw
// fills the hit lists that the clicks and drags further down are tested against. The session is
// const, so edits leave in the returned queue, while the gesture in progress is kept in members
// such as drag between frames.
CommandQueue NoteEditor::show(toolkit::Area& area, const Session& session) {
    CommandQueue queue;
    toolkit::Ui& ui = area.ui();
    const Rect rect = area.rect();
    const toolkit::Response response = area.interact(rect, area.make_id("note-canvas"), toolkit::Sense::click_and_drag);
    area.record(response, toolkit::Role::group, "note-canvas");
    canvas_rect = rect;
    const CanvasView view = view_of(rect, session);
    const auto& document = session.document;
    const auto& state = session.view;
    const toolkit::Painter p = area.painter();
    // Everything the canvas paints stays on it: its pitch lanes reach up to a semitone and a half
    // past its edges, over the key and chord strips above and the tempo lane below.
    const toolkit::ClipScope clip(p, rect);
    const toolkit::Modifiers mods = modifiers_of(ui);
    const std::optional<Vec2> pointer = response.pointer;
    const float W = rect.width();
    const float H = rect.height();

    p.fill_rect(rect, 0.0f, document.assignment_mode ? theme.background_assign : theme.background);
    pitch_background(p, view, session, theme);
    beat_lines(p, view, session, grid_tempo, theme);

    for (const auto& source : document.sources) {
        const std::int64_t origin = document.source_origin(source.id);
        for (const auto& range : source.replace_ranges) {
            // A replace range counts from its source's start, so the origin is added before it is
            // mapped to x and cut to the canvas.
            const float xa = std::max(rect.min.x, view.x_of(static_cast<double>(origin) + range.start));
            const float xb = std::min(rect.max.x, view.x_of(static_cast<double>(origin) + range.end));
            if (xa < xb) p.fill_rect({{xa, rect.min.y}, {xb, rect.max.y}}, 0.0f, theme.blue_veil);
        }
    }

    // How far the dragged notes are drawn from their place. Only the axis the drag has settled on
    // is set, the other stays 0. The axis is chosen in the input part below, so the preview begins
    // on the frame after that.
    Vec2 preview{0.0f, 0.0f};
    if (const auto* d = std::get_if<drag::NoteDrag>(&drag);
        d && d->zone == Zone::body && d->axis != Axis::undecided && pointer &&
        (state.tool == Tool::main || state.tool == Tool::pitch || state.tool == Tool::time)) {
        if (d->axis == Axis::vertical) preview.y = pointer->y - d->origin.y;
        else preview.x = pointer->x - d->origin.x;
    }

    // This needs the notes under the pointer before blobs::draw has returned this frame's, because
    // the draw takes the hovered track as input. The hit test here therefore uses the rectangles
    // of the previous frame.
    hovered_track.reset();
    if (state.highlight_track_affiliation && pointer && response.hovered) {
        if (const auto found = hit(pointer->x, pointer->y)) {
            if (const auto ref = document.find_note(found->first)) {
                for (const auto& track : document.tracks) {
                    // A note belongs to a source, and a track is tied to it through its clips. If
                    // several tracks place the same source, the first in the list is highlighted.
                    const bool places = std::any_of(track.clips.begin(), track.clips.end(),
                                                    [&](const auto& clip) { return clip.source == ref->source; });
                    if (places) {
                        hovered_track = track.id;
                        break;
                    }
                }
            }
        }
    }

    std::optional<std::int64_t> play = playhead;
    auto [note_hits, ref_hits] = blobs::draw(p, view, session, theme,
                                             blobs::BlobParams{play, hovered_track, preview, unison_spread});
    // From here on hit and reference_track_at answer for what this frame has drawn.
    hits = std::move(note_hits);
    reference_hits = std::move(ref_hits);
    // Every drawn note of an editable track is an item of its own for accessibility.
    for (const NoteHit& h : hits) {
        toolkit::Response item;
        // The id is built from the note's own id and not its position in hits, so an item stays
        // the same one when other notes scroll in or out.
        item.id = area.make_id("note-" + std::to_string(h.note));
        item.rect = h.rect;
        const auto& selection = document.selection;
        const bool selected = std::find(selection.begin(), selection.end(), h.note) != selection.end();
        area.record(item, toolkit::Role::image, "note " + std::to_string(h.note), selected);
    }

    // Cleared on every frame, not just in assignment mode, so that no handles from an earlier
    // frame stay behind once the mode or the tool changes.
    start_lines.clear();
    overtone_hits.clear();
    snapped_start_x.reset();
    if (document.assignment_mode) {
        start_lines = assignment::start_lines(session, view);
        // The lambda looks up a note's vertical centre among this frame's hits, so a note that has
        // no entry there yields no height.
        assignment::draw_start_lines(p, view, start_lines, assign, theme, [this](std::uint64_t id) -> std::optional<float> {
            for (const NoteHit& h : hits)
                if (h.note == id) return h.centre_y;
            return std::nullopt;
        });
        if (state.tool == Tool::activation) {
            std::optional<std::uint64_t> hovered;
            if (pointer)
                if (const auto found = hit(pointer->x, pointer->y)) hovered = found->first;
            // overtone_hits stays empty, as cleared above, when there is no subject to draw
            // overtones for.
            if (const auto subject = assignment::overtone_subject(hovered, document))
                overtone_hits = assignment::draw_overtones(p, view, document, *subject, assign, theme);
        }
        if (const auto* d = std::get_if<drag::NoteDrag>(&drag); d && pointer && state.tool == Tool::starting_point) {
            // The snapped x is computed once, drawn as the red line and kept in snapped_start_x,
            // so the member agrees with the line on screen. Alt is passed on to the snapping.
            const float x = assignment::drag_snap_x(pointer->x, start_lines, d->note, assign, mods.alt);
            p.line({x, rect.min.y}, {x, rect.max.y}, 2.0f, theme.red_strong);
            snapped_start_x = x;
        }
    }

    if (const auto* snake = std::get_if<drag::Snake>(&drag)) {
        for (const NoteHit& h : hits)
            if (std::find(snake->path.begin(), snake->path.end(), h.note) != snake->path.end())
                p.stroke_rect(h.rect.grown(2.0f), 2.0f, 2.0f, theme.yellow);
    }
    if (const auto* lasso = std::get_if<drag::Lasso>(&drag); lasso && pointer) {
        // The pointer may lie on any side of the origin, so the corners are sorted before the
        // rectangle is drawn.
        const Rect r{{std::min(lasso->origin.x, pointer->x), std::min(lasso->origin.y, pointer->y)},
                     {std::max(lasso->origin.x, pointer->x), std::max(lasso->origin.y, pointer->y)}};
        p.fill_rect(r, 0.0f, theme.yellow_veil);
        p.stroke_rect(r, 0.0f, 1.0f, theme.yellow);
    }
    // Drawn last, so the play line stays visible over notes, lanes and the lasso.
    if (playhead) {
        const float x = view.x_of(static_cast<double>(*playhead));
        p.line({x, rect.min.y}, {x, rect.max.y}, 1.5f, theme.red);
    }

    // Wheel: scroll time or pitch, or zoom with Command.
    const Vec2 wheel = wheel_delta(ui);
    if (response.hovered && (wheel.x != 0.0f || wheel.y != 0.0f)) {
        // Zooming takes one number, so a vertical movement wins over a horizontal one in the same
        // frame.
        const double d = wheel.y != 0.0f ? wheel.y : wheel.x;
        if (mods.command) {
            // The time or pitch under the pointer stays under it.
            const double f = tools::zoom_factor(d, 0.5);
            Value args = Value::object({{mods.shift ? "pitch_factor" : "time_factor", f}});
            // Without a pointer position the zoom goes out with its factor alone and names no
            // point to hold in place.
            if (pointer) {
                if (mods.shift) args["around_cents"] = view.cents_at(pointer->y);
                // Held to the positions the zoom takes: a view as long as the zoom allows, or one
                // scrolled far out, has times under the pointer beyond them.
                else
                    args["around_sample"] = numeric::clamp(view.sample_at(pointer->x), -zandrel_vocrest_model::position_bound,
                                                           zandrel_vocrest_model::position_bound);
            }
            queue.push_back({"view.zoom", std::move(args)});
        } else if (wheel.x == 0.0f && !mods.shift) {
            // A plain vertical wheel moves the pitch range; a delta as tall as the canvas moves it
            // by one full range. With 2400 cents over 600 points, a delta of 50 scrolls by 200
            // cents.
            queue.push_back({"view.scroll", Value::object({{"cents", state.pitch_range * wheel.y / H}})});
        } else {
            // Time scrolling, for a sideways wheel or for Shift with a vertical one. A delta as
            // wide as the canvas moves one view length, with the sign reversed: at 48000 samples
            // over 800 points, a delta of 10 scrolls by -600 samples.
            const double amount = wheel.x != 0.0f ? wheel.x : wheel.y;
            queue.push_back(
                {"view.scroll", Value::object({{"samples", -amount * view.length / std::max<double>(W, 1.0)}})});
        }
    }

    // A double click is tested first, so a frame that reports both does not run the single click
    // as well.
    if (response.double_clicked && pointer) {
        if (hit(pointer->x, pointer->y)) {
            tools::double_click(*this, view, session, mods, queue, pointer->x, pointer->y);
        } else if (const auto track = reference_track_at(pointer->x, pointer->y)) {
            // Double-clicking a reference note asks to edit its track; holding Command sets the
            // add flag.
            queue.push_back({"track.edit", Value::object({{"track", *track}, {"add", mods.command}})});
        } else {
            tools::double_click(*this, view, session, mods, queue, pointer->x, pointer->y);
        }
    } else if (response.clicked && pointer) {
        tools::click(*this, session, mods, queue, pointer->x, pointer->y);
    }

    if (response.drag_started) {
        // The gesture begins where the button went down, so the pressed note is the one dragged.
        const std::optional<Vec2> at = response.press_origin ? response.press_origin : pointer;
        if (at) {
            tools::drag_start(*this, session, mods, queue, at->x, at->y);
            // Read after tools::drag_start, so that a gesture this call has just set up is taken
            // into account.
            const auto* d = std::get_if<drag::NoteDrag>(&drag);
            // Monitoring is limited to dragging a note's body with the Main or Pitch tool, and
            // only if the preference is on. A drag on an edge zone starts none.
            if (d && d->zone == Zone::body && (state.tool == Tool::main || state.tool == Tool::pitch) &&
                document.prefs.monitor_when_editing) {
                monitoring = true;
                // Forgets the last value of the previous drag, so the first update of this one is
                // sent even if the two are equal.
                last_monitor_cents.reset();
                monitor_events.push_back(MonitorEvent::start(d->note));
            }
        }
    }
    if (response.dragging && pointer) {
        if (auto* d = std::get_if<drag::NoteDrag>(&drag)) {
            const float dx = pointer->x - d->origin.x;
            const float dy = pointer->y - d->origin.y;
            // The axis is chosen once, when the pointer has moved drag_threshold points from the
            // origin, and then stays for the whole drag. A move of 3 across and 5 down is
            // vertical; an exact tie counts as horizontal.
            if (d->axis == Axis::undecided && std::hypot(dx, dy) >= drag_threshold)
                d->axis = std::abs(dx) < std::abs(dy) ? Axis::vertical : Axis::horizontal;
            if (monitoring && d->axis == Axis::vertical) {
                // Screen y grows downwards, so the sign is turned to make an upward drag raise the
                // pitch. With 2400 cents over 600 points, moving up 50 points gives 200 cents.
                const double offset = -view.pitch_range * dy / H;
                const bool cents = mods.alt || document.prefs.pitch_snap == zandrel_vocrest_model::PitchSnap::none;
                // Without snap, or with Alt held, the offset is rounded to whole cents. Every
                // other snap mode rounds it to whole semitones here: 130 cents becomes 100, and
                // 160 becomes 200.
                const double value = cents ? numeric::round_half_away(offset)
                                           : 100.0 * numeric::round_half_away(offset / 100.0);
                // The drag is processed on each frame, so an update is sent only when the rounded
                // value differs from the last one.
                if (!last_monitor_cents || *last_monitor_cents != value) {
                    last_monitor_cents = value;
                    monitor_events.push_back(MonitorEvent::update(value));
                }
            }
        } else if (auto* snake = std::get_if<drag::Snake>(&drag)) {
            if (const auto found = hit(pointer->x, pointer->y)) snake_step(snake->path, found->first);
        } else if (const auto* pan = std::get_if<drag::Pan>(&drag)) {
            // The goal is worked out from the start and pitch stored in the pan, and the current
            // view is then subtracted, so the steps do not add up errors. With a stored start of
            // 10000, 8000 samples over 800 points and the pointer 50 points to the right, the goal
            // is 9500; a view now at 9800 scrolls by -300.
            queue.push_back(
                {"view.scroll",
                 Value::object({{"samples", pan->start - view.length / std::max<double>(W, 1.0) * (pointer->x - pan->origin.x) -
                                                view.start},
                                {"cents", (pointer->y - pan->origin.y) * view.pitch_range / H + pan->pitch_low -
                                              view.pitch_low}})});
        }
    }
    if (response.drag_stopped) {
        // The end event is sent even if no pointer position is left, so each monitoring start gets
        // its end.
        if (monitoring) {
            monitoring = false;
            monitor_events.push_back(MonitorEvent::end());
        }
        // Must run before drag is set to Idle, since the gesture it has to finish is held there.
        // Without a pointer the gesture is dropped with no call to drag_end.
        if (pointer) tools::drag_end(*this, view, session, mods, queue, pointer->x, pointer->y);
        drag = drag::Idle{};
    }
    return queue;
}

}  // namespace zandrel_vocrest_ui::editor
