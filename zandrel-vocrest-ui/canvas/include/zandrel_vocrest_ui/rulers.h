// The two strips that frame the note canvas: the time ruler above it (bars, beat ticks, the
// playhead; a click moves the playhead) and the pitch ruler beside it (a keyboard with note
// names and the notes of the key; a click selects the notes of a pitch).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zandrel_vocrest_ui/note_editor.h"
#include "zandrel_vocrest_ui/style.h"

namespace zandrel_vocrest_ui::rulers {

using toolkit::Rect;

struct KeyClasses {
    std::uint8_t tonic = 0;
    std::vector<std::uint8_t> classes;   // in step order
};

/// The key at the view's left edge (else the document's first key): its tonic and pitch classes.
std::optional<KeyClasses> key_classes(const Session& session);

/// Every `bar_step`-th bar is drawn so that drawn bars stand at least 40 points apart.
std::int64_t bar_step(const editor::CanvasView& view, std::uint32_t beats_per_bar,
                      const zandrel_vocrest_model::TempoMap& tempo);

void time_ruler(toolkit::Area& area, Rect rect, const editor::CanvasView& view,
                const zandrel_vocrest_model::Document& document, const zandrel_vocrest_model::TempoMap& tempo,
                const theme::Theme& theme, Host& host);

void pitch_ruler(toolkit::Area& area, Rect rect, const editor::CanvasView& view, const Session& session,
                 const theme::Theme& theme, toolkit::Colour tonic_colour, CommandQueue& queue);

}  // namespace zandrel_vocrest_ui::rulers
