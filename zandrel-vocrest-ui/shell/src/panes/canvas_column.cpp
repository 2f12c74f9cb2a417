// The canvas column: its background, the time ruler, the key and chord strips, the reference,
// pitch and scale rulers, the note canvas, the tempo lane, the navigator, its frame and bands,
// and the files dropped on it.
#include <algorithm>

#include "pane_draws.h"
#include "zandrel_vocrest_ui/projects.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_ui/harmony_strips.h"
#include "zandrel_vocrest_ui/navigator.h"
#include "zandrel_vocrest_ui/note_editor.h"
#include "zandrel_vocrest_ui/neu.h"
#include "zandrel_vocrest_ui/reference_ruler.h"
#include "zandrel_vocrest_ui/rulers.h"
#include "zandrel_vocrest_ui/scale_rulers.h"
#include "zandrel_vocrest_ui/tempo_pane.h"

namespace zandrel_vocrest_ui::shell::panes {
namespace {

// Audio files dropped on the window are imported at the pointer (snapped to the grid unless Alt
// is held) or at the playhead; project files are opened.
void file_drops(PaneFrame& f, Rect note_area) {
    const Session& session = f.session;
    Host& host = f.host;
    Area& area = f.area;
    const auto& v = session.view;
    const shell::CanvasView view = shell::canvas_view(note_area, v.start, v.length, v.pitch_low, v.pitch_range);
    const auto dropped = area.ui().events().dropped_files();
    if (dropped.empty()) return;
    double position = static_cast<double>(std::max<std::int64_t>(host.position(), 0));
    const auto pointer = area.ui().pointer();
    if (pointer && note_area.contains(*pointer)) {
        position = std::max(view.sample_at(pointer->x), 0.0);
        if (!area.ui().modifiers().alt) position = zandrel_vocrest_commands::util::grid_snap(session.document, position);
    }
    const auto sample = zandrel_vocrest_math::numeric::round_to<std::int64_t>(position);
    for (const std::string& path : dropped) {
        if (projects::is_project_path(path)) {
            QueuedCommand open{"file.open", Value::object({{"path", path}})};
            if (host.multiple_projects())
                f.requests.push_tab_action(std::move(open));
            else
                f.queue.push_back(std::move(open));
        } else {
            f.queue.push_back({"source.import", Value::object({{"path", path}, {"position", sample}})});
        }
    }
}

}  // namespace

void canvas_column(PaneFrame& f) {
    Area& area = f.area;
    const Session& session = f.session;
    Host& host = f.host;
    CommandQueue& queue = f.queue;
    const style::Palette& pal = f.palette;
    const theme::Theme& editor_theme = f.editor_theme;
    auto& rulers = f.states.get<scale_rulers::RulerState>();
    auto& strips = f.states.get<harmony_strips::Strips>();
    auto& note_editor = f.states.get<editor::NoteEditor>();
    auto& tempo_pane = f.states.get<tempo_pane::TempoPane>();

    const Rect c = f.rect;
    const Rect inner = c.shrunk(f.geometry.canvas_inset);
    const auto p = area.painter();
    p.fill_rect(inner, M::canvas_radius, pal.canvas);
    const float ruler_bottom = inner.min.y + shell::time_ruler_height;
    // The key and chord strips lie between the time ruler and the note canvas.
    const float strips_bottom = ruler_bottom + harmony_strips::total_height(session, strips);
    const float navigator_top = inner.max.y - shell::navigator_height;
    float note_bottom = navigator_top;
    if (session.view.show_tempo_editor)
        note_bottom = std::max(strips_bottom + M::smallest_note_height, navigator_top - f.regions.tempo_lane_height);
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
                             editor_theme, f.requests, queue);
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
        scale_rulers::show(area, ruler_strips, geometry, session, rulers, editor_theme, host, f.requests, queue);
    }
    {
        // The note canvas: what its gestures ask for joins the frame's queue, its audition
        // events go to the host.
        Area canvas = area.child(note_area, Layout::top_to_bottom_left, "canvas");
        note_editor.theme = editor_theme;
        note_editor.playhead = f.facts.playhead;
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
        // Given less than its height in a crowded window, the lane is drawn in what it gets, its
        // tempo range fitted to that; given less than its smallest height it scrolls over that
        // height; given nothing, it is not drawn (a scroll area of no height would take the rest
        // of the window).
        const float smallest = std::min(tempo_pane.height, smallest_tempo_lane_height);
        const bool scrolls = lane_rect.height() + 0.5f < smallest;
        if (scrolls && lane_rect.height() >= 1.0f) {
            toolkit::scroll_area(area, lane_rect, {lane_rect.width() - M::scroll_bar_width, smallest}, "tempo-lane-scroll",
                                 lane_pane);
        } else if (!scrolls) {
            Area lane_area = area.child(lane_rect, Layout::top_to_bottom_left, "tempo-lane");
            lane_pane(lane_area);
        }
    }
    navigator::show(area, {{inner.min.x, navigator_top}, inner.max}, session, pal, queue);
    p.text({inner.min.x + M::bar_label_inset, (inner.min.y + ruler_bottom) * 0.5f}, Anchor::left_centre,
           {Family::monospace, M::bar_label_font_size}, pal.text_faint, "BAR");
    const float frame_width = f.geometry.canvas_inset + 1.0f;
    p.stroke_rect(inner.grown(frame_width * 0.5f), M::canvas_frame_radius, frame_width, pal.panel);
    neu::sunken_bands(p, c, pal, {.depth = M::canvas_bands, .radius = M::canvas_frame_radius});
    file_drops(f, note_area);
}

}  // namespace zandrel_vocrest_ui::shell::panes
