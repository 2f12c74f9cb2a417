// The tempo lane below the note editor: the project tempo map (Edit Tempo) or the assign
// source's file tempo (Assign Tempo) on the note editor's time axis, drawn as a stepped curve
// over a beat grid with a tempo scale, a bar strip and the file tempo's regions. Its gestures
// and keys queue tempo commands; it changes the document only through the frame's queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zandrel_vocrest_model/file_tempo.h"
#include "zandrel_vocrest_model/tempo.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/canvas_view.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/tempo_menu.h"
#include "zandrel_vocrest_ui/theme.h"

namespace zandrel_vocrest_ui::tempo_pane {

using toolkit::Rect;
using zandrel_vocrest_commands::Session;
using toolkit::Vec2;
using zandrel_vocrest_model::FileTempo;
using zandrel_vocrest_model::TempoMap;
using zandrel_vocrest_model::TempoShape;
/// The note editor's horizontal mapping, which the lane shares.
using TimeAxis = editor::CanvasView;

/// The vertical tempo range of the curve area: the tempo at its lower edge and the range up to
/// its upper edge, BPM.
struct BpmView {
    double bottom = 0.0;
    double span = 1.0;
    /// The range that shows every segment tempo of `map` (capped at `max_bpm`) with `margin` of
    /// it above and below, at least `min_span` wide.
    static BpmView fit(const TempoMap& map, double margin, double min_span, double max_bpm);
};

/// The gesture in progress.
struct Drag {
    enum class Kind : std::uint8_t { none, zone, selection, bar_line, scale };
    Kind kind = Kind::none;
    // zone: press point, unrounded beat, zone number and nearest whole beat
    Vec2 press;
    double beat = 0.0;
    int zone = 0;
    double whole_beat = 0.0;
    // selection: anchor, extend, selection at the press
    bool extend = false;
    std::optional<tempo_menu::BeatRange> old_selection;
    // bar line: the bar; scale: the third of the column (0 upper, 1 middle, 2 lower)
    std::int32_t bar = 0;
    int third = 0;
};

/// The map the lane shows this frame.
struct Display {
    TempoMap map;
    std::optional<FileTempo> file;
    std::optional<std::uint32_t> source;
    double origin = 0.0;
};

/// The lane's state, kept by the editor for the life of its window.
struct TempoPane {
    std::optional<tempo_menu::BeatRange> selection;
    std::optional<BpmView> bpm_view;
    /// The Enter Subdivision window's (sample in the region, subdivision being edited).
    std::optional<std::pair<double, std::uint32_t>> subdivision_request;
    /// The bar whose Time Signature window is open.
    std::optional<std::int32_t> signature_bar;
    Drag drag;
    double fine_factor = 0.1;
    double key_step_bpm = 1.0;
    double view_margin = 0.25;
    double min_span_bpm = 20.0;
    float height = 210.0f;
    float top_row_height = 24.0f;
    float strip_height = 16.0f;
    float selection_band_height = 14.0f;
    float region_band_height = 20.0f;
    float scale_width = 52.0f;
    float plateau_band = 14.0f;
    float edge_width = 24.0f;
    float beat_grab = 4.0f;
    float line_grab = 4.0f;
    float insert_threshold = 16.0f;
    float label_spacing = 24.0f;
    float signature_label_width = 36.0f;
    Rect top_row_rect, strip_rect, selection_band_rect, curve_rect, region_band_rect, scale_rect;
    std::optional<Vec2> pointer;
    bool assign_mode = false;
    bool alt_held = false;
    /// The document's note-assignment mode as the editor last saw it.
    bool assignment_seen = false;

    /// The tempo menu's context for callers outside the lane: range and source only while the
    /// lane is shown.
    tempo_menu::MenuContext menu_context(const Session& session, std::optional<std::int64_t> position) const;
};

/// What the editor hands the lane each frame.
struct PaneContext {
    std::optional<std::int64_t> position;
    TimeAxis axis;
    const theme::Theme* theme = nullptr;
};

/// Draws the lane into `rect` and handles its input; appends commands to `queue`.
void show(TempoPane& pane, toolkit::Area& area, Rect rect, const PaneContext& context, const Session& session,
          CommandQueue& queue);
/// The shown map: the assign source's file tempo on the timeline in Assign Tempo mode (when
/// there is a source), else the project map.
Display display(const TempoPane& pane, const Session& session);
/// The Time Signature and Enter Subdivision windows, shown also while the lane is hidden.
void windows(TempoPane& pane, toolkit::Area& area, const Session& session, CommandQueue& queue);

// ---- gestures ----

/// The zone of a press in the curve area (0 to 9).
int classify(const TempoPane& config, bool assign_mode, std::optional<std::pair<float, float>> selection_x,
             bool near_beat_line, float px, float py, float y_curve);

/// A shape gesture: range, shape and change.
struct ShapeGesture {
    double start_beat = 0.0;
    double end_beat = 0.0;
    TempoShape shape = TempoShape::raise;
    double delta_bpm = 0.0;
};

/// What a finished (or previewed) zone drag needs besides the drag itself.
struct ZoneInput {
    Vec2 pointer;
    std::optional<tempo_menu::BeatRange> selection;
    double bpm_per_point = 1.0;
    double points_per_beat = 1.0;
    double press_sample = 0.0;
    double pointer_sample = 0.0;
    bool alt = false;
    std::optional<std::uint32_t> source;
};

/// The shape of a zone drag; none outside the shape zones or for a change of 1e-9 BPM or less.
std::optional<ShapeGesture> shape_of(const Drag& drag, const ZoneInput& input, double fine_factor);
/// The commands of a finished zone drag.
CommandQueue zone_commands(const Drag& drag, const ZoneInput& input, const TempoPane& config);

/// The JSON text of a shape ("hill", "plateau", ...).
const char* shape_name(TempoShape shape);

// ---- drawing ----

/// The tempo step between scale labels.
double scale_step(double span, double height, double spacing);
/// (first sample, last sample, tempo) of each tempo segment between `first` and `last`.
struct CurveSpan {
    double first = 0.0, last = 0.0, bpm = 0.0;
};
std::vector<CurveSpan> curve_spans(const TempoMap& map, double first, double last);
/// (bar, x) of the bar lines the strip draws, always on the project map and signatures.
struct VisibleBar {
    std::int32_t bar = 0;
    float x = 0.0f;
};
std::vector<VisibleBar> visible_bars(const Session& session, const TimeAxis& axis, float min_dist);
/// (region index from 1, x) of each region after the first.
std::vector<std::pair<std::size_t, float>> region_handles(const TimeAxis& axis, const FileTempo& file, double origin);
/// The whole beats the grid draws: (first beat, count, stride), at most about 2000 lines.
struct BeatLines {
    std::int64_t first = 0;
    std::int64_t count = 0;
    std::int64_t stride = 1;
};
BeatLines beat_lines(const TimeAxis& axis, const TempoMap& map, float min_dist);

}  // namespace zandrel_vocrest_ui::tempo_pane
