// The notes of the canvas as blobs: a band from a note's edited start to its edited end,
// centred on its pitch, as thick as the recorded level along it, shaped by fades and gain, with
// its outline, pitch curve, separation mark and sibilant hatching above the fills.
#pragma once

#include <optional>
#include <vector>

#include "zandrel_vocrest_ui/note_editor.h"
#include "zandrel_vocrest_ui/painter.h"

namespace zandrel_vocrest_ui::blobs {

using editor::CanvasView;
using editor::NoteHit;
using editor::ReferenceHit;
using toolkit::Colour;

struct BlobParams {
    std::optional<std::int64_t> play_position;
    std::optional<std::uint32_t> hovered_track;
    toolkit::Vec2 preview_offset;   // of selected notes, while a drag goes on
    float unison_spread = 14.0f;
};

/// One line, closed path or rectangle outline painted after the note mesh.
struct Shape {
    std::vector<toolkit::Vec2> points;
    bool closed = false;
    float width = 1.0f;
    Colour colour;
};

struct BlobInput {
    std::int64_t origin = 0;
    toolkit::Vec2 offset;
    const zandrel_vocrest_model::Note* note = nullptr;
    const zandrel_vocrest_model::Frames* frames = nullptr;
    float largest_peak = 1e-6f;
    Colour tint;
    bool selected = false;
    bool playing = false;
    bool reference = false;
    bool audio_missing = false;
};

/// The colour of the track at `index` (of six in turn), dimmed for a non-editable track.
Colour track_colour(std::size_t index, bool editable);

/// Draws every visible note; the hits of editable and of reference notes in drawing order.
std::pair<std::vector<NoteHit>, std::vector<ReferenceHit>> draw(const toolkit::Painter& painter,
                                                                 const CanvasView& view, const Session& session,
                                                                 const theme::Theme& theme, const BlobParams& params);

/// One note into the mesh and the shapes; false (and no hit) when it is narrower than half a point.
bool blob(NoteHit& out, toolkit::Mesh& mesh, std::vector<Shape>& shapes, const CanvasView& view,
          const zandrel_vocrest_commands::ViewState& state, const BlobInput& input, const theme::Theme& theme);

/// The level of the analysis frame at a source position: 0 without frames, or with a hop of 0.
float frame_level(const zandrel_vocrest_model::Frames& frames, double position);

/// Appends `points` as an open line when there are two or more, and empties them.
void flush(std::vector<Shape>& shapes, std::vector<toolkit::Vec2>& points, Colour colour);

}  // namespace zandrel_vocrest_ui::blobs
