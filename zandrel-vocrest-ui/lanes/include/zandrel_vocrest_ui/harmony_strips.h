// The Key Track and Chord Track strips between the time ruler and the note canvas: rows of
// labelled spans on the canvas's time axis that are selected, resized, split, joined, typed,
// deleted, transposed and auditioned. Their menus, the entry window and the shortcuts are the
// `harmony_keys` functions below. Every edit is a command on the frame's queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_model/chord.h"
#include "zandrel_vocrest_model/key.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/scale_rulers.h"
#include "zandrel_vocrest_ui/theme.h"
#include "zandrel_vocrest_ui/window_requests.h"

namespace zandrel_vocrest_ui::harmony_strips {

using scale_rulers::CanvasGeometry;
using toolkit::Rect;
using zandrel_vocrest_commands::Session;

/// Which track a strip shows.
enum class StripKind : std::uint8_t { chords = 0, keys = 1 };

/// One span as a strip shows it.
struct Row {
    std::string label;
    /// The span's content as the entry window takes it.
    std::string text;
    double start_beat = 0.0;
    double end_beat = 0.0;
};

/// What lies under the pointer.
struct StripHit {
    enum class Kind : std::uint8_t { nothing, border, edge, inside };
    Kind kind = Kind::nothing;
    std::size_t index = 0;
    double beat = 0.0;       // border: the start beat of span `index`
    bool end = false;        // edge: the end edge
    friend bool operator==(const StripHit&, const StripHit&) = default;
};

/// A key or chord being typed.
struct StripEntry {
    std::string text;
    double start_beat = 0.0;
    double end_beat = 0.0;
    StripKind kind = StripKind::chords;
    bool focus = false;
};

/// A border drag in progress.
struct BorderDrag {
    std::uint64_t index = 0;
    StripKind kind = StripKind::chords;
    bool end = false;
};

/// The strips' state, kept by the editor for the life of its window.
struct Strips {
    std::optional<std::uint64_t> menu_target;
    /// Selected spans per kind (chords, keys), in selection order.
    std::vector<std::uint64_t> selection[2];
    std::vector<std::pair<StripKind, Rect>> strip_rects;
    std::optional<StripEntry> entry;
    std::optional<std::vector<double>> pending_audition;
    std::optional<BorderDrag> drag;
    double snap_beats = 1.0;
    double fine_snap_beats = 0.25;
    double min_split_beats = 0.25;
    double new_span_beats = 4.0;
    double audition_reference_midi = 48.0;
    float strip_height = 22.0f;
    float border_tolerance = 5.0f;
    bool church_modes = false;
    bool audition = false;
    std::optional<StripKind> focus;

    std::vector<std::uint64_t>& selected(StripKind kind) { return selection[static_cast<int>(kind)]; }
    const std::vector<std::uint64_t>& selected(StripKind kind) const { return selection[static_cast<int>(kind)]; }
};

/// The visible strips from top to bottom: Keys, then Chords.
std::vector<StripKind> visible_kinds(const Session& session);
/// The strips' area height.
float total_height(const Session& session, const Strips& strips);
/// Draws every visible strip and handles its input; `area_rect` gives the left edge, top and
/// right edge. The chord menu's "Export Lead Sheet..." asks `windows` for its path window.
void show(Strips& strips, toolkit::Area& area, Rect area_rect, const CanvasGeometry& geometry, const Session& session,
          const theme::Theme& theme, WindowRequests& windows, CommandQueue& queue);
/// The rows of one strip, one per span in document order.
std::vector<Row> rows_of(const Session& session, StripKind kind);
/// "F# minor", "D dorian".
std::string key_label(std::uint8_t tonic, zandrel_vocrest_model::KeyMode mode);
/// The hit test at pointer x over the spans' (left, right) x ranges.
StripHit hit_at(const std::vector<Row>& rows, const std::vector<std::pair<float, float>>& rects, float x, float tolerance);
/// The command that enters a typed key or chord over a beat range.
QueuedCommand set_command(StripKind kind, std::string text, double start_beat, double end_beat);
/// The frequencies that audition a chord.
std::vector<double> chord_frequencies(const zandrel_vocrest_model::Chord& chord, double reference_hz,
                                      double reference_midi);
/// Asks for the audition of the last selected chord (chords only, while auditioning is on).
void audition_last_selected(Strips& strips, StripKind kind, const Session& session);
/// The family word of command names: "chords" or "keys".
const char* family(StripKind kind);

}  // namespace zandrel_vocrest_ui::harmony_strips

namespace zandrel_vocrest_ui::harmony_keys {

using harmony_strips::Row;
using harmony_strips::StripKind;
using harmony_strips::Strips;
using zandrel_vocrest_commands::Session;

/// The body of a strip's context menu; `target` is the span it was opened on.
void menu(Strips& strips, toolkit::Ui& ui, StripKind kind, std::optional<std::uint64_t> target,
          const std::vector<Row>& rows, const Session& session, WindowRequests& windows, CommandQueue& queue);
/// The entry window, shown while `strips.entry` is set.
void entry_window(Strips& strips, toolkit::Area& area, CommandQueue& queue);
/// The focused strip's keyboard shortcuts and typing.
void shortcuts(Strips& strips, toolkit::Ui& ui, const Session& session, CommandQueue& queue);
/// Moves or extends a selection by one span.
void step_selection(std::vector<std::uint64_t>& selection, std::size_t count, int direction, bool extend);
/// Queues the transposition of the selected spans.
void transpose(StripKind kind, const std::vector<std::uint64_t>& selection, std::int32_t steps, bool diatonic,
               CommandQueue& queue);

}  // namespace zandrel_vocrest_ui::harmony_keys
