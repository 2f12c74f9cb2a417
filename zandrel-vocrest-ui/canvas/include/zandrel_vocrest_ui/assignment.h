// The note-assignment overlay: start lines (onsets, starting points and the potential starts
// found in the audio) with the snapping rule of a dragged starting point, and the candidate
// lines at the overtones and undertones of one subject note.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_ui/canvas_view.h"
#include "zandrel_vocrest_ui/painter.h"
#include "zandrel_vocrest_ui/theme.h"

namespace zandrel_vocrest_ui::assignment {

using zandrel_vocrest_commands::Session;

// Each ratio is a numerator and a denominator relative to the subject note: {2, 1} lies an octave
// above it (1200 cents), {3, 1} about 1902 cents above and {1, 2} an octave below.
struct AssignConfig {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ratios{{2, 1}, {3, 1}, {4, 1}, {1, 2}, {1, 3}};
    float snap_distance = 8.0f;
    float match_cents = 50.0f;
    float marker_size = 5.0f;
};

enum class StartLineKind : std::uint8_t { weak = 0, strong = 1, onset = 2, starting_point = 3 };

// `position` is a sample, while `x` belongs to the view given to `start_lines`. After a scroll or
// zoom the lines have to be built again before they are drawn or used for snapping.
struct StartLine {
    std::uint64_t note = 0;
    std::int64_t position = 0;
    float x = 0.0f;
    StartLineKind kind = StartLineKind::onset;
};

// `potential` may be empty, so code that uses a candidate must handle a ratio without a potential
// note.
struct OvertoneCandidate {
    std::optional<std::uint64_t> potential;
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 1;
    double cents = 0.0;
};

// Repeats the subject and the ratio beside the rectangle, so a click can be resolved from the hit
// alone.
struct OvertoneHit {
    std::optional<std::uint64_t> potential;
    std::uint64_t subject = 0;
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 1;
    toolkit::Rect rect;
};

float sample_to_x(const zandrel_vocrest_model::Note& note, std::int64_t origin, const editor::CanvasView& view,
                  double sample);
std::vector<std::pair<std::int64_t, float>> potential_starts(const zandrel_vocrest_model::Frames& frames,
                                                             std::int64_t start, std::int64_t end);
std::vector<StartLine> start_lines(const Session& session, const editor::CanvasView& view);
// `centre_of` may return nothing for a note id, so a line's note need not have a centre on the
// canvas.
void draw_start_lines(const toolkit::Painter& painter, const editor::CanvasView& view,
                      const std::vector<StartLine>& lines, const AssignConfig& config, const theme::Theme& theme,
                      const std::function<std::optional<float>(std::uint64_t)>& centre_of);
// Works on bare x values; `drag_snap_x` takes the start lines, the dragged note's id and the
// configuration instead.
float snap_x(const std::vector<float>& values, bool bypass, float x, float tolerance);
float drag_snap_x(float x, const std::vector<StartLine>& lines, std::uint64_t note, const AssignConfig& config,
                  bool bypass);
std::optional<std::uint64_t> overtone_subject(std::optional<std::uint64_t> hovered,
                                              const zandrel_vocrest_model::Document& document);
std::vector<OvertoneCandidate> overtone_candidates(const zandrel_vocrest_model::Document& document,
                                                   std::uint64_t subject, const AssignConfig& config);
std::string ratio_label(std::uint32_t numerator, std::uint32_t denominator);
// Returns the hits of this drawing; `NoteEditor` has `overtone_hits` to hold such a list.
std::vector<OvertoneHit> draw_overtones(const toolkit::Painter& painter, const editor::CanvasView& view,
                                        const zandrel_vocrest_model::Document& document, std::uint64_t subject,
                                        const AssignConfig& config, const theme::Theme& theme);

}  // namespace zandrel_vocrest_ui::assignment
