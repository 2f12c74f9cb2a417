// The note monitor: the piece of a note played while its pitch is dragged, rendered quickly
// with PSOLA alone at the edited pitch, without the note's timing edits or its neighbours.
#pragma once

#include <cstdint>
#include <vector>

#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_model/span.h"
#include "zandrel_vocrest_render/render.h"

namespace zandrel_vocrest_render::monitor {

/// The window of at most `max_length` samples centred in the note (1 sample for a note of
/// 0 or 1 samples).
zandrel_vocrest_model::SampleSpan window_of(const zandrel_vocrest_model::Note& note, std::int64_t max_length);

/// One list of end - start samples per channel of the source audio: the note rendered by PSOLA
/// over [start, end) with `extra_cents` added to its pitch offset.
std::vector<std::vector<float>> render_note_window(const SourceInput& input, const zandrel_vocrest_model::Note& note,
                                                   std::int64_t start, std::int64_t end, const RenderConfig& config,
                                                   float extra_cents, const Engines& engines = default_engines());

}  // namespace zandrel_vocrest_render::monitor
