// The key and chord strips: rows, labels, the hit test, drawing and the pointer gestures.
#include "zandrel_vocrest_ui/harmony_strips.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lane_colours.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_model/harmony.h"
#include "zandrel_vocrest_ui/controls.h"
#include "zandrel_vocrest_ui/menu.h"

namespace zandrel_vocrest_ui::harmony_strips {
namespace {

namespace numeric = zandrel_vocrest_math::numeric;
using toolkit::Anchor;
using toolkit::Colour;
using toolkit::Family;
using toolkit::Vec2;
using zandrel_vocrest_json::Value;

// Draws the visible strips one below the other and turns clicks, double clicks and drags on them
// into selection changes, open entries and queued commands. Each frame the rows are rebuilt from
// the session, mapped to pixels through the tempo map, and used both for drawing and for the hit
// test, so what is seen is what is hit. Row i stands for chord or key i of the document, and
// selections, drags and menu targets rely on that. The strips' rectangles are recorded anew each
// frame, and the entry window places itself by them.
constexpr const char* titles[] = {"Chord Track", "Key Track"};
// Indexed by strip kind like the titles, chords first. Used for selected spans, after lightening;
// the others take their fill from the theme.
constexpr Colour base_colours[] = {{74, 144, 226, 255}, {230, 145, 56, 255}};

Colour lightened(Colour c) {
    // Goes half the way to white and cannot overflow: 74 becomes 74 + 181 / 2 = 164, and 255 stays
    // 255.
    auto half = [](std::uint8_t v) { return static_cast<std::uint8_t>(v + (255 - v) / 2); };
    return {half(c.r), half(c.g), half(c.b), 255};
}

/// The canvas's time axis through the document tempo map.
struct Axis {
    // Both members are references, so an axis must not outlive the geometry and session it was
    // built from.
    const CanvasGeometry& g;
    const zandrel_vocrest_model::TempoMap& map;
    // Worked in doubles and narrowed at the end. With the canvas from 100 to 500, a start of 1000
    // and a length of 2000 samples, sample 1500 lands at 100 + 0.25 * 400 = 200.
    float x_of(double beat) const {
        const double s = map.beat_to_sample(beat);
        return static_cast<float>(g.x0 + (s - g.start) / g.length * (static_cast<double>(g.x1) - g.x0));
    }
    double beat_at(float x) const {
        // A canvas of no width would divide by zero, so a width of 1 stands in for it.
        const double width = static_cast<double>(g.x1) - g.x0;
        return map.sample_to_beat(g.start + (x - g.x0) / (width != 0.0 ? width : 1.0) * g.length);
    }
};

// Nearest multiple of the step: with a step of 0.25, beat 2.6 goes to 2.5, and the tie 2.625 goes
// up to 2.75.
double snapped(double beat, double step) { return numeric::round_half_away(beat / step) * step; }

// Replaces an entry that is already open. The last field makes the text field take focus when it
// is first drawn.
void open_entry(Strips& strips, std::string text, double start, double end, StripKind kind) {
    strips.entry = StripEntry{std::move(text), start, end, kind, true};
}

// Runs once per visible kind and frame: it draws first, then reads the pointer, so a selection
// made now shows on the next frame. Gestures change the strips' own state directly, while changes
// to the document are queued.
void strip(Strips& strips, toolkit::Area& area, StripKind kind, Rect rect, const CanvasGeometry& g,
           const Session& session, const lanes::LaneColours& colours, WindowRequests& windows, CommandQueue& queue) {
    const Axis axis{g, session.document.tempo};
    const std::vector<Row> rows = rows_of(session, kind);
    // Left and right pixel edges, parallel to the rows; the hit test expects the same order.
    std::vector<std::pair<float, float>> spans;
    spans.reserve(rows.size());
    for (const Row& row : rows) spans.emplace_back(axis.x_of(row.start_beat), axis.x_of(row.end_beat));
    const auto p = area.painter();
    p.fill_rect(rect, 0.0f, colours.ruler_background);
    // The title keeps left of the spans, which start at the note canvas's left edge.
    p.text_fitted({rect.min.x + 4.0f, rect.centre().y}, Anchor::left_centre, {Family::proportional, 11.0f},
                  colours.ruler_text, titles[static_cast<int>(kind)], std::max(g.x0 - rect.min.x - 8.0f, 0.0f));
    auto& selection = strips.selected(kind);
    {
        // Spans are clipped at the note canvas's left edge, so scrolled ones do not run over the
        // title.
        const Rect visible{{std::max(g.x0, rect.min.x), rect.min.y}, rect.max};
        if (visible.min.x < visible.max.x) {
            const toolkit::ClipScope clip(p, visible);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const float left = spans[i].first, right = spans[i].second;
                if (right < visible.min.x || left > visible.max.x + 400.0f) continue;   // off screen
                // An end left of its start would give an inverted box; it is drawn with no width
                // instead.
                const Rect box{{left, rect.min.y + 2.0f}, {std::max(left, right), rect.max.y - 2.0f}};
                const bool on = std::find(selection.begin(), selection.end(), i) != selection.end();
                p.fill_rect(box, 2.0f,
                            on ? lightened(base_colours[static_cast<int>(kind)])
                               : (kind == StripKind::chords ? colours.chord_fill : colours.key_fill));
                p.stroke_rect(box, 2.0f, 1.0f, on ? colours.highlight : colours.ruler_line);
                p.text({left + 4.0f, rect.centre().y}, Anchor::left_centre, {Family::proportional, 12.0f},
                       colours.label_text, rows[i].label);
            }
        }
    }
    const toolkit::Response r = area.interact(rect, area.make_id(titles[static_cast<int>(kind)]),
                                              toolkit::Sense::click_and_drag);
    area.record(r, toolkit::Role::group, titles[static_cast<int>(kind)]);
    const auto& ui = area.ui();
    const auto modifiers = ui.modifiers();
    // Alt selects the finer grid for splitting, for new spans and for the drag preview.
    const double step = modifiers.alt ? strips.fine_snap_beats : strips.snap_beats;
    // Left of the canvas lies the title, where nothing is hit even if a scrolled span would reach
    // there.
    const auto hit_under = [&](float x) {
        return x >= g.x0 ? hit_at(rows, spans, x, strips.border_tolerance) : StripHit{};
    };
    const bool double_click = r.double_clicked && r.pointer;
    // A double click on the title does nothing: it fails here, and the single-click branch refuses
    // double clicks.
    if (double_click && r.pointer->x >= g.x0) {
        strips.focus = kind;
        const double b = axis.beat_at(r.pointer->x);
        const StripHit hit = hit_under(r.pointer->x);
        switch (hit.kind) {
            case StripHit::Kind::border:
                // Double clicking where two spans touch removes the change between them, named by
                // the start beat of the right-hand span.
                queue.push_back({std::string(family(kind)) + ".remove_change", Value::object({{"beat", hit.beat}})});
                break;
            case StripHit::Kind::edge:
            case StripHit::Kind::inside: {
                const Row& row = rows[hit.index];
                const double s = row.start_beat, e = std::max(row.start_beat, row.end_beat);
                // Snapping can land outside the span, so the result is held within it. The end was
                // raised to at least the start to keep the clamp's range valid.
                const double at = numeric::clamp(snapped(b, step), s, e);
                // Splits when both parts stay longer than the minimum. With a minimum of 0.5 and a
                // step of 1, a double click at 6.1 in a span from 4 to 8 gives 6, and 4.5 < 6 <
                // 7.5 holds. Nearer an end, the whole span is edited instead.
                if (s + strips.min_split_beats < at && at < e - strips.min_split_beats) {
                    // Queued at once with the old text, so the split stays even if the entry that
                    // opens for the right part is cancelled.
                    queue.push_back(set_command(kind, row.text, at, e));
                    open_entry(strips, row.text, at, e, kind);
                } else {
                    open_entry(strips, row.text, s, e, kind);
                }
                break;
            }
            case StripHit::Kind::nothing: {
                // Rounded down, not to the nearest step, so that the new span begins at or before
                // the pointer: 5.7 with a step of 1 starts at 5. Beats before 0 are not used.
                const double start = std::max(std::floor(b / step) * step, 0.0);
                double next = std::numeric_limits<double>::max();
                for (const Row& row : rows)
                    if (row.start_beat > start) next = std::min(next, row.start_beat);
                // The new span stops at the next row's start: from 5 with a length of 4 it would
                // reach 9, but a row at 7 ends it there. With no later row the full length is
                // used.
                open_entry(strips, "", start, std::min(next, start + strips.new_span_beats), kind);
                break;
            }
        }
    } else if (!double_click && r.clicked) {
        strips.focus = kind;
        const StripHit hit = r.pointer ? hit_under(r.pointer->x) : StripHit{};
        // A click on empty space clears the selection whatever modifiers are held.
        if (hit.kind == StripHit::Kind::nothing) {
            selection.clear();
        } else if (modifiers.shift || modifiers.command || modifiers.ctrl) {
            // Toggles one row. A row added goes to the end, since the last element is the one that
            // is auditioned and that arrow keys step from.
            const auto at = std::find(selection.begin(), selection.end(), hit.index);
            if (at != selection.end())
                selection.erase(at);
            else
                selection.push_back(hit.index);
        } else {
            selection.assign(1, hit.index);
        }
        // Must follow the selection change, as it reads the new last element.
        audition_last_selected(strips, kind, session);
    }
    if (r.drag_started && r.press_origin) {
        // Tests where the button went down, because the pointer may already have left the border's
        // tolerance when the drag is recognised.
        const StripHit hit = hit_under(r.press_origin->x);
        // A border drag is held as the start edge of the right-hand span; a free edge keeps its
        // own side.
        if (hit.kind == StripHit::Kind::border) strips.drag = BorderDrag{hit.index, kind, false};
        if (hit.kind == StripHit::Kind::edge) strips.drag = BorderDrag{hit.index, kind, hit.end};
    }
    // Both strips see the shared drag each frame; the kind lets the one it began on handle it.
    if (strips.drag && strips.drag->kind == kind) {
        // Falls back to the window's pointer, so the drag goes on when the strip reports no
        // position.
        const std::optional<Vec2> at = r.pointer ? r.pointer : ui.pointer();
        if (at) {
            const double b = axis.beat_at(at->x);
            const float x = axis.x_of(snapped(b, step));
            {
                const toolkit::ClipScope clip(p, rect);
                p.line({x, rect.min.y}, {x, rect.max.y}, 2.0f, colours.highlight);
            }
            if (r.drag_stopped) {
                // One command on release, not one per frame. It carries the unsnapped beat and the
                // fine flag, while the line above shows the snapped place.
                queue.push_back({std::string(family(kind)) + ".move_border",
                                 Value::object({{"index", strips.drag->index},
                                                {"edge", strips.drag->end ? "end" : "start"},
                                                {"beat", b},
                                                {"fine", modifiers.alt}})});
                strips.drag.reset();
            }
        } else if (r.drag_stopped) {
            // Released with no pointer position: the drag ends and no border moves.
            strips.drag.reset();
        }
    }
    // The name is the popup's identity, so each strip needs its own.
    const std::string menu_name = std::string(titles[static_cast<int>(kind)]) + " menu";
    if (r.secondary_clicked) {
        strips.focus = kind;
        // Cleared first, so that a click on empty space does not reuse the row of an earlier menu.
        // The target is kept in the strips because the menu stays up over later frames.
        strips.menu_target.reset();
        if (r.pointer) {
            const StripHit hit = hit_under(r.pointer->x);
            if (hit.kind != StripHit::Kind::nothing) strips.menu_target = hit.index;
        }
        toolkit::open_menu(menu_name);
    }
    toolkit::popup_menu(menu_name, [&] {
        harmony_keys::menu(strips, area.ui(), kind, strips.menu_target, rows, session, windows, queue);
    });
}

}  // namespace

// The prefix of the command names, as in keys.delete or chords.move_border.
const char* family(StripKind kind) { return kind == StripKind::keys ? "keys" : "chords"; }

// The order here is the order on screen: keys above chords.
std::vector<StripKind> visible_kinds(const Session& session) {
    std::vector<StripKind> kinds;
    if (session.view.show_keys) kinds.push_back(StripKind::keys);
    if (session.view.show_chords) kinds.push_back(StripKind::chords);
    return kinds;
}

// Counts the same kinds that show stacks, so the space reserved matches what is drawn.
float total_height(const Session& session, const Strips& strips) {
    return static_cast<float>(visible_kinds(session).size()) * strips.strip_height;
}

std::string key_label(std::uint8_t tonic, zandrel_vocrest_model::KeyMode mode) {
    // Indexed by the mode's numeric value, so the order must follow the enumeration. These words
    // are also sent back as command text by the key menu, so they are more than display.
    static constexpr const char* words[] = {"major", "minor", "dorian", "phrygian", "lydian", "mixolydian", "locrian",
                                            "open"};
    return std::string(scale_rulers::note_name(tonic % 12)) + " " + words[static_cast<std::size_t>(mode) % 8];
}

// Gives one row per item in document order and skips none; callers use a row's index as the
// document index.
std::vector<Row> rows_of(const Session& session, StripKind kind) {
    const auto& document = session.document;
    std::vector<Row> rows;
    if (kind == StripKind::keys) {
        rows.reserve(document.keys.size());
        for (const auto& key : document.keys) {
            std::string label = key_label(key.tonic, key.mode);
            rows.push_back({label, label, key.start_beat, key.end_beat});
        }
    } else {
        const auto& v = session.view;
        const zandrel_vocrest_model::ChordDisplay display{v.chord_slash, v.chord_expanded, v.chord_less_thirds};
        rows.reserve(document.chords.size());
        for (const auto& span : document.chords)
            rows.push_back({span.chord.label(display), span.chord.symbol(), span.start_beat, span.end_beat});
    }
    return rows;
}

// Tests borders, then edges, then insides. For spans 0 to 4 and 4 to 8 drawn at 100 to 200 and 200
// to 300, with a tolerance of 4, x = 203 is the border at index 1, 298 the end edge of span 1, and
// 150 inside span 0. Edges first would hide borders, as a border is also an edge.
StripHit hit_at(const std::vector<Row>& rows, const std::vector<std::pair<float, float>>& rects, float x,
                float tolerance) {
    const std::size_t n = std::min(rows.size(), rects.size());
    // Spans count as touching when their beats agree within 1e-6, which absorbs rounding. Starting
    // at 1 keeps i - 1 valid.
    for (std::size_t i = 1; i < n; ++i)
        if (std::abs(rows[i - 1].end_beat - rows[i].start_beat) < 1e-6 && std::abs(x - rects[i].first) <= tolerance)
            return {StripHit::Kind::border, i, rows[i].start_beat, false};
    for (std::size_t j = 0; j < n; ++j) {
        // The start is tested first, so on a span narrower than the tolerance it wins over the
        // end.
        if (std::abs(x - rects[j].first) <= tolerance) return {StripHit::Kind::edge, j, 0.0, false};
        if (std::abs(x - rects[j].second) <= tolerance) return {StripHit::Kind::edge, j, 0.0, true};
    }
    for (std::size_t j = 0; j < n; ++j)
        if (rects[j].first < x && x < rects[j].second) return {StripHit::Kind::inside, j, 0.0, false};
    return {};
}

// The two commands name their text differently, "text" for keys and "symbol" for chords. Both set
// fine, as the beats passed in are already the ones wanted.
QueuedCommand set_command(StripKind kind, std::string text, double start_beat, double end_beat) {
    if (kind == StripKind::keys)
        return {"keys.enter", Value::object({{"text", std::move(text)},
                                             {"start_beat", start_beat},
                                             {"end_beat", end_beat},
                                             {"fine", true}})};
    return {"chords.set", Value::object({{"symbol", std::move(text)},
                                         {"start_beat", start_beat},
                                         {"end_beat", end_beat},
                                         {"fine", true}})};
}

std::vector<double> chord_frequencies(const zandrel_vocrest_model::Chord& chord, double reference_hz,
                                      double reference_midi) {
    std::vector<double> hz;
    for (const double note : chord.audition_midi(reference_midi))
        hz.push_back(zandrel_vocrest_math::units::midi_to_hz(note, reference_hz));
    return hz;
}

// Does nothing for keys, with auditioning off, or when the last selected index is past the chords.
// Otherwise it replaces whatever audition was pending.
void audition_last_selected(Strips& strips, StripKind kind, const Session& session) {
    if (kind != StripKind::chords || !strips.audition) return;
    const auto& selection = strips.selected(kind);
    const auto& chords = session.document.chords;
    if (selection.empty() || selection.back() >= chords.size()) return;
    strips.pending_audition =
        chord_frequencies(chords[selection.back()].chord, session.document.reference_pitch, strips.audition_reference_midi);
}

// Order matters: stale selections go first, then the strips handle the pointer, then the shortcuts
// act on the resulting focus and selection.
void show(Strips& strips, toolkit::Area& area, Rect area_rect, const CanvasGeometry& geometry, const Session& session,
          const theme::Theme& theme, WindowRequests& windows, CommandQueue& queue) {
    strips.strip_rects.clear();
    const std::size_t counts[] = {session.document.chords.size(), session.document.keys.size()};
    // Commands may have shortened the lists since the last frame, so indices past the end are
    // dropped. The counts stand in strip kind order, as the selections do.
    for (int k = 0; k < 2; ++k)
        std::erase_if(strips.selection[k], [&](std::uint64_t i) { return i >= counts[k]; });
    const lanes::LaneColours colours = lanes::LaneColours::from(theme);
    float y = area_rect.min.y;
    for (const StripKind kind : visible_kinds(session)) {
        const Rect rect{{area_rect.min.x, y}, {area_rect.max.x, y + strips.strip_height}};
        strip(strips, area, kind, rect, geometry, session, colours, windows, queue);
        strips.strip_rects.emplace_back(kind, rect);
        y += strips.strip_height;
    }
    auto& ui = area.ui();
    // A click outside all strips drops the keyboard focus, except while an entry is open, since
    // clicks in its window lie outside too.
    if (toolkit::pointer_clicked(toolkit::PointerButton::primary) && !strips.entry)
        if (const auto pointer = ui.pointer()) {
            const bool inside = std::any_of(strips.strip_rects.begin(), strips.strip_rects.end(), [&](const auto& s) {
                const Rect& r = s.second;
                return pointer->x >= r.min.x && pointer->x <= r.max.x && pointer->y >= r.min.y && pointer->y <= r.max.y;
            });
            if (!inside) strips.focus.reset();
        }
    harmony_keys::shortcuts(strips, ui, session, queue);
}

}  // namespace zandrel_vocrest_ui::harmony_strips
