// The window's regions and what each draws: the top bar, the canvas column with its bands and
// frame, file drops, the status line, the tracks drawer, the info pane and the dock, and the
// regions whose panes are still to come, drawn as empty surfaces of their size.
#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_ui/editor_app.h"
#include "zandrel_vocrest_ui/navigator.h"
#include "zandrel_vocrest_ui/neu.h"
#include "zandrel_vocrest_ui/pane_metrics.h"
#include "zandrel_vocrest_ui/header_bar.h"
#include "zandrel_vocrest_ui/menus.h"
#include "zandrel_vocrest_ui/rail.h"
#include "zandrel_vocrest_ui/reference_ruler.h"
#include "zandrel_vocrest_ui/rulers.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui {
namespace {

using toolkit::Anchor;
using toolkit::Area;
using toolkit::Family;
using toolkit::Layout;
using toolkit::Rect;
using toolkit::Vec2;
using zandrel_vocrest_json::Value;
using M = shell::PaneMetrics;

// A region's raised surface, named for accessibility; its pane draws inside it.
void region_surface(Area& parent, Rect rect, std::string_view name, const style::Palette& palette) {
    Area area = parent.child(rect, Layout::top_to_bottom_left, name);
    neu::raised(area.painter(), rect, palette.window, palette, M::surface_radius, true);
    toolkit::Response r;
    r.id = area.id();
    r.rect = rect;
    area.record(r, toolkit::Role::group, name);
}

std::string project_label(const Session& session) {
    if (!session.project_path) return "Untitled";
    std::string stem = std::filesystem::path(*session.project_path).filename().string();
    constexpr std::string_view extension = ".zandrel-vocrest";
    if (stem.size() > extension.size() && stem.ends_with(extension)) stem.resize(stem.size() - extension.size());
    return stem;
}

void brand_mark(Area& area, const style::Palette& palette) {
    const auto& fonts = area.ui().fonts();
    const toolkit::Font brand_font{Family::proportional, M::brand_font_size};
    const toolkit::Font product_font = style::semibold(M::product_font_size);
    const Vec2 brand = fonts.measure(brand_font, "Zandrel");
    const Vec2 product = fonts.measure(product_font, "Vocrest");
    toolkit::Response r =
        area.allocate_response({std::max(brand.x, product.x) + M::brand_text_left, M::brand_height}, toolkit::Sense::hover);
    const auto p = area.painter();
    const Vec2 c{r.rect.min.x + M::brand_pill_centre, r.rect.centre().y};
    const Rect pill{c - M::brand_pill_half, c + M::brand_pill_half};
    neu::gradient(p, pill, palette.accent, palette.violet, M::brand_pill_half.y, 1.0f, 0.0f);
    std::vector<Vec2> line;
    for (int k = 0; k < 25; ++k) {
        const float t = static_cast<float>(k) / 24.0f;
        line.push_back({pill.min.x + 3.0f + t * 20.0f, c.y + 3.0f * std::sin(t * 6.2831853f * 1.25f)});
    }
    p.polyline(line, false, 1.5f, toolkit::Colour::hex(0xffffffff).at_alpha(230));
    const float top = r.rect.centre().y - (brand.y + product.y) * 0.5f;
    p.text({r.rect.min.x + M::brand_text_left, top}, Anchor::left_top, brand_font, palette.text_muted, "Zandrel");
    p.text({r.rect.min.x + M::brand_text_left, top + brand.y}, Anchor::left_top, product_font, palette.text_strong, "Vocrest");
    area.record(r, toolkit::Role::image, "Zandrel - Vocrest");
}

}  // namespace

void shell::note_bubble(Area& area, Rect note, Rect note_area, std::string_view name, double deviation_cents,
                        const style::Palette& palette) {
    const toolkit::Font font{Family::monospace, M::bubble_font_size};
    const auto& fonts = area.ui().fonts();
    const std::string deviation = deviation_text(deviation_cents);
    const Vec2 name_size = fonts.measure(font, name);
    const Vec2 deviation_size = fonts.measure(font, deviation);
    const Rect bubble =
        bubble_rect(note, note_area, name_size.x + deviation_size.x + (2.0f * M::bubble_padding + M::bubble_text_gap));
    const auto p = area.painter();
    neu::raised(p, bubble, palette.control, palette, M::bubble_radius, false);
    const float y = bubble.centre().y;
    p.text({bubble.min.x + M::bubble_padding, y}, Anchor::left_centre, font, palette.text_strong, name);
    const bool close = std::abs(deviation_cents) <= M::bubble_in_tune_cents;
    const toolkit::Colour near = palette.dark ? palette.green : toolkit::Colour::hex(0x0e8a6bff);
    p.text({bubble.min.x + M::bubble_padding + name_size.x + M::bubble_text_gap, y}, Anchor::left_centre, font, close ? near : palette.amber,
           deviation);
    toolkit::Response r;
    r.id = area.make_id("note-bubble");
    r.rect = bubble;
    area.record(r, toolkit::Role::label, std::string(name) + " " + deviation);
}

void EditorApp::panes(Area& area, Rect rect, const shell::RegionFlags& flags, const Session& session, Host& host,
                      CommandQueue& queue) {
    const shell::Regions regions = shell::regions(rect, shell, flags);
    const style::Palette& pal = palette;

    // Top bar: the right-hand keys first (right to left), then the left-hand group up to a gap
    // before them.
    Area topbar = area.child(regions.topbar, Layout::left_to_right, "topbar");
    Area right = topbar.child(regions.topbar, Layout::right_to_left, "right");
    const float key = shell.topbar_key_size;
    if (widgets::round_key(right, key, icons::settings, "Preferences", prefs_window.open, pal).clicked)
        window_requests.push(WindowRequest::preferences);
    {
        const toolkit::Response theme_key =
            widgets::round_key(right, key, pal.dark ? icons::sun : icons::moon, "Theme", false, pal);
        widgets::hover_text(theme_key, pal.dark ? "Light theme" : "Dark theme");
        if (theme_key.clicked) set_theme(pal.dark);
    }
    const bool sound_shown = session.view.show_sound_editor;
    if (widgets::round_key(right, key, icons::sound_editor, "Sound Editor", sound_shown, pal).clicked)
        queue.push_back({"view.set_option", Value::object({{"name", "show_sound_editor"}, {"value", !sound_shown}})});
    if (widgets::round_key(right, key, icons::tracks, "Tracks", tracks_drawer_open, pal).clicked)
        tracks_drawer_open = !tracks_drawer_open;
    const widgets::Segment compare_items[] = {{"A", "Compare original (A)"}, {"B", "Compare edited (B)"}};
    const bool compare_on = session.document.compare;
    if (auto chosen = widgets::segmented(right, compare_items, compare_on ? 0u : 1u, true, M::compare_size.x, M::compare_size.y, pal)) {
        if ((*chosen == 0) != compare_on)
            queue.push_back({"options.compare", Value::object({{"on", *chosen == 0}})});
    }
    {
        const auto redo = widgets::round_key(right, key, icons::redo, "Redo", false, pal);
        widgets::hover_text(redo, "Redo");
        if (redo.clicked) queue.push_back({"edit.redo", Value::object({})});
        const auto undo = widgets::round_key(right, key, icons::undo, "Undo", false, pal);
        widgets::hover_text(undo, "Undo");
        if (undo.clicked) queue.push_back({"edit.undo", Value::object({})});
    }
    const float right_edge = right.cursor().x + right.spacing() - M::topbar_group_gap;
    Area left = topbar.child({regions.topbar.min, {right_edge, regions.topbar.max.y}}, Layout::left_to_right, "left");
    left.set_spacing(M::topbar_spacing);
    brand_mark(left, pal);
    {
        // The menu bar; the Track menu holds the track list's own menu for its current track.
        const tempo_menu::MenuContext tempo_context = tempo_pane.menu_context(session, host.position());
        const panels::TrackItems track_items = [this](toolkit::Ui& ui, const Session& s, std::uint32_t track,
                                                      CommandQueue& q) { info_pane.tracks.menu_items(ui, s, track, q); };
        const Rect menus = left.allocate(M::menu_bar_size);
        panels::menu_bar(left, menus,
                         {session, host, dialogs, window_requests, info_pane.tracks.current(session), track_items, tempo_context,
                          queue});
    }
    {
        const std::string label = project_label(session);
        const std::string name = session.modified ? "Project " + label + ", unsaved" : "Project " + label;
        widgets::chip(left, "Project", topbar::chip_label(label), name,
                      session.modified ? std::optional(pal.amber) : std::nullopt, false, pal);
    }
    center_chips(left, right_edge - left.cursor().x, session, host, pal, queue);

    // The project tabs, while there are several: a click switches, the small key closes.
    if (regions.tabs) {
        Area strip = area.child(*regions.tabs, Layout::left_to_right, "tabs");
        strip.set_spacing(M::tab_spacing);
        const auto labels = projects.labels(session);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const auto& [label, unsaved] = labels[i];
            const std::string shown = unsaved ? label + " *" : label;
            if (widgets::pill_key(strip, M::tab_height, shown, "Tab " + label, std::nullopt, i == projects.active, pal).clicked)
                projects.actions.push_back({projects::TabKind::switch_to, {}, i});
            if (widgets::small_key(strip, "x", "Close " + label, true, pal).clicked)
                projects.actions.push_back({projects::TabKind::close_at, {}, i});
            strip.add_space(M::tab_gap);
        }
    }

    // The regions whose panes are still to come.
    rail::rail(area, regions.rail, session, rail_state, shell.key_size, shell.rail_radius, pal, queue);
    if (regions.tracks_drawer) {
        neu::raised(area.painter(), *regions.tracks_drawer, pal.window, pal, M::surface_radius, true);
        Area drawer = area.child(regions.tracks_drawer->shrunk(M::surface_padding), Layout::top_to_bottom_left, "tracks-drawer");
        widgets::panel_title(drawer, "Tracks", pal);
        info_pane.tracks.list(drawer, session, queue);
        const float width = drawer.rect().width();
        const Rect line = drawer.allocate({width, M::drawer_rule_height});
        drawer.painter().line({line.min.x, line.centre().y}, {line.max.x, line.centre().y}, 1.0f, pal.border);
        tracks::editing_mix_fader(drawer, session, queue);
    }
    rail::header(area, regions.header, session, shell.slider_width, pal, queue);

    // Canvas column: background, bands, frame and file drops.
    const Rect c = regions.canvas;
    const Rect inner = c.shrunk(shell.canvas_inset);
    const auto p = area.painter();
    p.fill_rect(inner, M::canvas_radius, pal.canvas);
    const float ruler_bottom = inner.min.y + shell::time_ruler_height;
    // The key and chord strips lie between the time ruler and the note canvas.
    const float strips_bottom = ruler_bottom + harmony_strips::total_height(session, strips);
    const float navigator_top = inner.max.y - shell::navigator_height;
    float note_bottom = navigator_top;
    if (session.view.show_tempo_editor)
        note_bottom = std::max(strips_bottom + M::smallest_note_height, navigator_top - regions.tempo_lane_height);
    // Left of the note canvas: the reference ruler (while shown), the pitch ruler, then the
    // visible scale rulers, all over the canvas's height.
    const auto& config = rulers.config;
    const float reference_right = inner.min.x + (session.view.show_reference_ruler ? config.reference_width : 0.0f);
    const float pitch_ruler_right = reference_right + M::pitch_ruler_width;
    const std::vector<scale_rulers::RulerKind> kinds = scale_rulers::visible(session);
    const float canvas_left = pitch_ruler_right + static_cast<float>(kinds.size()) * config.strip_width;
    const Rect note_area{{canvas_left, strips_bottom}, {inner.max.x, note_bottom}};
    {
        const auto& v = session.view;
        scale_rulers::CanvasGeometry geometry{note_area.min.x, note_area.min.y, note_area.max.x, note_area.max.y,
                                              v.start, std::max(v.length, 1.0), v.pitch_low, std::max(v.pitch_range, 1.0)};
        harmony_strips::show(strips, area, {{inner.min.x, ruler_bottom}, {inner.max.x, strips_bottom}}, geometry, session,
                             editor_theme, window_requests, queue);
        if (auto chord = std::exchange(strips.pending_audition, std::nullopt); chord && !chord->empty())
            host.play_chord(*chord);
        if (session.view.show_reference_ruler)
            reference_ruler::reference_ruler(area, {{inner.min.x, strips_bottom}, {reference_right, note_bottom}}, geometry,
                                             session, rulers, editor_theme, queue);
        std::vector<std::pair<scale_rulers::RulerKind, Rect>> ruler_strips;
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const float left = pitch_ruler_right + static_cast<float>(i) * config.strip_width;
            ruler_strips.emplace_back(kinds[i], Rect{{left, strips_bottom}, {left + config.strip_width, note_bottom}});
        }
        scale_rulers::show(area, ruler_strips, geometry, session, rulers, editor_theme, host, window_requests, queue);
    }
    {
        // The note canvas: what its gestures ask for joins the frame's queue, its audition
        // events go to the host.
        Area canvas = area.child(note_area, Layout::top_to_bottom_left, "canvas");
        note_editor.theme = editor_theme;
        note_editor.playhead = playhead;
        CommandQueue asked = note_editor.show(canvas, session);
        for (QueuedCommand& command : asked) queue.push_back(std::move(command));
        for (const MonitorEvent& event : note_editor.monitor_events) host.monitor(event);
        note_editor.monitor_events.clear();
        const auto pointer = area.ui().pointer();
        if (auto follow = auto_scroll(session, host, pointer && note_area.contains(*pointer),
                                      {note_editor.follow_end, note_editor.follow_lead}))
            queue.push_back(std::move(*follow));
        const editor::CanvasView rulers_view = editor::view_of(note_area, session);
        const auto& grid = note_editor.grid_tempo ? *note_editor.grid_tempo : session.document.tempo;
        rulers::time_ruler(area, {{canvas_left, inner.min.y}, {inner.max.x, ruler_bottom}}, rulers_view,
                           session.document, grid, editor_theme, host);
        rulers::pitch_ruler(area, {{reference_right, strips_bottom}, {pitch_ruler_right, note_bottom}}, rulers_view,
                            session, editor_theme, pal.accent, queue);
    }
    if (session.view.show_tempo_editor) {
        // The tempo lane on the note canvas's time axis.
        const tempo_pane::PaneContext lane{host.position(),
                                           editor::canvas_view(note_area, session.view.start, session.view.length,
                                                               session.view.pitch_low, session.view.pitch_range),
                                           &editor_theme};
        const Rect lane_rect{{inner.min.x, note_bottom}, {inner.max.x, navigator_top}};
        const auto lane_pane = [&](Area& lane_area) {
            tempo_pane::show(tempo_pane, lane_area, lane_area.rect(), lane, session, queue);
            toolkit::Response r;
            r.id = lane_area.id();
            r.rect = lane_area.rect();
            lane_area.record(r, toolkit::Role::group, "tempo-lane");
        };
        // Given less than its height in a crowded window, the lane scrolls; given nothing, it is
        // not drawn (a scroll area of no height would take the rest of the window).
        const bool scrolls = lane_rect.height() + 0.5f < tempo_pane.height;
        if (scrolls && lane_rect.height() >= 1.0f) {
            toolkit::scroll_area(area, lane_rect, {lane_rect.width() - M::scroll_bar_width, tempo_pane.height}, "tempo-lane-scroll",
                                 lane_pane);
        } else if (!scrolls) {
            Area lane_area = area.child(lane_rect, Layout::top_to_bottom_left, "tempo-lane");
            lane_pane(lane_area);
        }
    }
    navigator::show(area, {{inner.min.x, navigator_top}, inner.max}, session, pal, queue);
    p.text({inner.min.x + M::bar_label_inset, (inner.min.y + ruler_bottom) * 0.5f}, Anchor::left_centre,
           {Family::monospace, M::bar_label_font_size}, pal.text_faint, "BAR");
    const float frame_width = shell.canvas_inset + 1.0f;
    p.stroke_rect(inner.grown(frame_width * 0.5f), M::canvas_frame_radius, frame_width, pal.panel);
    neu::sunken_bands(p, c, pal, M::canvas_bands, M::canvas_frame_radius);

    const auto& v = session.view;
    const shell::CanvasView view = shell::canvas_view(note_area, v.start, v.length, v.pitch_low, v.pitch_range);
    const auto dropped = area.ui().events().dropped_files();
    if (!dropped.empty()) {
        double position = static_cast<double>(std::max<std::int64_t>(host.position(), 0));
        const auto pointer = area.ui().pointer();
        if (pointer && note_area.contains(*pointer)) {
            position = std::max(view.sample_at(pointer->x), 0.0);
            if (!area.ui().modifiers().alt) position = zandrel_vocrest_commands::util::grid_snap(session.document, position);
        }
        const auto sample = zandrel_vocrest_math::numeric::round_to<std::int64_t>(position);
        for (const std::string& path : dropped) {
            if (zandrel_vocrest_math::text::ends_with_ignoring_case(path, ".zandrel-vocrest")) {
                QueuedCommand open{"file.open", Value::object({{"path", path}})};
                if (host.multiple_projects())
                    pending.tab_actions.push_back(std::move(open));
                else
                    queue.push_back(std::move(open));
            } else {
                queue.push_back({"source.import", Value::object({{"path", path}, {"position", sample}})});
            }
        }
    }

    if (regions.sound_editor) {
        region_surface(area, *regions.sound_editor, "sound-editor", pal);
        // The pane scrolls when the region is shorter than its rows.
        const Rect inside = regions.sound_editor->shrunk(M::surface_padding);
        toolkit::scroll_area(area, inside, {inside.width() - M::scroll_bar_width, std::max(inside.height(), M::sound_pane_height)},
                             "sound-pane",
                             [&](Area& sound) { sound_pane::show(sound_pane, sound, session, queue); });
    }
    if (regions.status) {
        Area line = area.child(*regions.status, Layout::left_to_right, "status");
        background::show(line, running, pal);
        if (!status.empty()) widgets::label(line, status, style::text_style(style::TextStyle::body), pal.red);
    }
    if (regions.inspector) {
        neu::raised(area.painter(), *regions.inspector, pal.window, pal, M::surface_radius, true);
        Area inspector = area.child(regions.inspector->shrunk(M::surface_padding), Layout::top_to_bottom_left, "inspector");
        info_pane.show(inspector, session, {shell.pane_width, shell.pane_height, shell.size_15}, pal, queue);
    }
    {
        Area dock_area = area.child(regions.dock, Layout::left_to_right, "dock");
        dock.show(dock_area, session, host, pending_transfer,
                  {shell.gap, shell.dock_group_width, shell.topbar_key_size, shell.dock_key_size, shell.size_16}, pal,
                  queue);
    }
}

}  // namespace zandrel_vocrest_ui
