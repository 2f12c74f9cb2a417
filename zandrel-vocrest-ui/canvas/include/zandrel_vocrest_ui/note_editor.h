// The note editor canvas: notes drawn as blobs on a plane of time across and pitch up, with
// pitch lanes, beat and bar lines, replace ranges, gesture feedback and the play line. One
// frame reads the session and returns the commands its gestures asked for; it never changes
// the document itself.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_ui/assignment.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/canvas_view.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/host.h"
#include "zandrel_vocrest_ui/input.h"
#include "zandrel_vocrest_ui/theme.h"

namespace zandrel_vocrest_ui::editor {

using toolkit::Vec2;
using zandrel_vocrest_commands::Session;

/// The hit rectangle of one drawn note, its id and the centre y of its blob.
struct NoteHit {
    Rect rect;
    std::uint64_t note = 0;
    float centre_y = 0.0f;
};

/// A drawn note of a reference (non-editable) track.
struct ReferenceHit {
    std::uint32_t track = 0;
    NoteHit hit;
};

enum class Zone : std::uint8_t { body = 0, start_edge = 1, end_edge = 2 };

enum class Axis : std::uint8_t { horizontal = 0, vertical = 1, undecided = 2 };

namespace drag {
struct Idle {};
struct Lasso { Vec2 origin; };
struct NoteDrag {
    Zone zone = Zone::body;
    Axis axis = Axis::undecided;
    Vec2 origin;
    std::uint64_t note = 0;
};
struct Pan {
    Vec2 origin;
    double start = 0.0;
    double pitch_low = 0.0;
};
struct Snake { std::vector<std::uint64_t> path; };
}  // namespace drag

/// The gesture in progress.
using DragState = std::variant<drag::Idle, drag::Lasso, drag::NoteDrag, drag::Pan, drag::Snake>;

struct NoteEditor {
    std::optional<std::int64_t> playhead;
    std::optional<std::uint64_t> anchor;
    std::optional<double> last_monitor_cents;
    std::vector<NoteHit> hits;
    std::vector<ReferenceHit> reference_hits;
    assignment::AssignConfig assign;
    std::vector<assignment::StartLine> start_lines;
    std::vector<assignment::OvertoneHit> overtone_hits;
    std::vector<MonitorEvent> monitor_events;
    std::optional<zandrel_vocrest_model::TempoMap> grid_tempo;
    std::optional<float> snapped_start_x;
    std::optional<std::uint32_t> hovered_track;
    DragState drag = drag::Idle{};
    float drag_threshold = 4.0f;
    float edge_width = 5.0f;
    float percent_per_point = 1.0f;
    float formant_cents_per_point = 5.0f;
    float gain_db_per_point = 0.2f;
    float follow_end = 0.95f;
    float follow_lead = 0.05f;
    float unison_spread = 14.0f;
    Rect canvas_rect{{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
                     {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}};
    theme::Theme theme;
    bool monitoring = false;

    /// One frame of the canvas in all of `area`'s rectangle. The caller appends the returned
    /// commands to the frame's queue in order and hands `monitor_events` to the host.
    CommandQueue show(toolkit::Area& area, const Session& session);
    /// The topmost note of this frame's hits under (x, y) and the zone hit.
    std::optional<std::pair<std::uint64_t, Zone>> hit(float x, float y) const;
    /// The track of the topmost reference note under (x, y); none over a note of an editable track.
    std::optional<std::uint32_t> reference_track_at(float x, float y) const;
};

/// The view of the session on a canvas rectangle.
CanvasView view_of(Rect canvas, const Session& session);

/// Whether the lane of a semitone is light, at a beat (for the chord backgrounds) or anywhere.
bool lane_light(const Session& session, std::int32_t semitone, std::optional<double> beat);

struct BeatLine {
    float x = 0.0f;
    bool is_bar = false;
};
/// The beat and bar lines of the view, in increasing beat order, thinned to at least 8 points
/// apart and at most 4000 lines.
std::vector<BeatLine> beat_line_xs(const CanvasView& view, std::uint32_t beats_per_bar,
                                   const zandrel_vocrest_model::TempoMap& tempo);

/// Extends the snake path by `id`, or takes its last step back when `id` is the one before it.
void snake_step(std::vector<std::uint64_t>& path, std::uint64_t id);

}  // namespace zandrel_vocrest_ui::editor
